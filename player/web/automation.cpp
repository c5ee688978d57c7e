/*
 * Wraps late-bound COM automation. DispatchRef owns one IDispatch reference and Variant owns one
 * VARIANT, converting program values to and from it. The free functions create objects by program
 * id and call members by name. invoke_member looks up the member's id, reverses the arguments into
 * a DISPPARAMS and calls Invoke. call_method, get_property and put_property pass their own flags
 * to it and keep only the result or the success flag. Texts cross as code page 936 on the program
 * side and UTF-16 strings on the COM side.
 */
#include "automation.h"

#include <oleauto.h>

#include <string>
#include <utility>
#include <vector>

#include "codepage.h"

namespace {

// The platform declares the source of its variant copies and conversions without const.
VARIANT* source(const VARIANT* value) {
    return const_cast<VARIANT*>(value);
}

}  // namespace

// The copy takes its own reference, so each DispatchRef releases exactly one in its destructor.
DispatchRef::DispatchRef(const DispatchRef& other) : object_(other.object_) {
    if (object_) object_->AddRef();
}

DispatchRef::DispatchRef(DispatchRef&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)) {}

// Copy-and-swap through the by-value parameter: the previously held object is released when
// `other` is destroyed, and self-assignment is harmless.
DispatchRef& DispatchRef::operator=(DispatchRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
}

DispatchRef::~DispatchRef() {
    if (object_) object_->Release();
}

Variant::Variant() {
    VariantInit(&value_);
}

// VariantInit must come first so VariantCopy finds a valid destination to clear.
Variant::Variant(const Variant& other) {
    VariantInit(&value_);
    VariantCopy(&value_, source(&other.value_));
}

// Takes over the raw VARIANT; re-initialising the source to VT_EMPTY keeps its destructor from
// freeing what this one now owns.
Variant::Variant(Variant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
}

Variant& Variant::operator=(Variant other) noexcept {
    std::swap(value_, other.value_);
    return *this;
}

Variant::~Variant() {
    VariantClear(&value_);
}

// Clearing before handing out the storage keeps a callee that writes into it from leaking the
// previous contents.
VARIANT* Variant::reset() {
    VariantClear(&value_);
    return &value_;
}

Variant Variant::from_text(const TextValue& text) {
    const std::u16string units = to_utf16(text, CODE_PAGE_GBK);
    Variant result;
    result.value_.vt = VT_BSTR;
    // The explicit length keeps any zero units inside the text; if allocation fails, the variant
    // falls back to empty.
    result.value_.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(units.data()),
                                              static_cast<UINT>(units.size()));
    if (!result.value_.bstrVal) result.value_.vt = VT_EMPTY;
    return result;
}

Variant Variant::from_int(int32_t value) {
    Variant result;
    result.value_.vt = VT_I4;
    result.value_.lVal = value;
    return result;
}

Variant Variant::from_bool(bool value) {
    Variant result;
    result.value_.vt = VT_BOOL;
    result.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

Variant Variant::from_bytes(const ByteArray& bytes) {
    Variant result;
    // Lower bound 0 with one element per byte; when creation fails the result stays empty.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return result;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
        SafeArrayUnaccessData(array);
    }
    result.value_.vt = VT_ARRAY | VT_UI1;
    result.value_.parray = array;
    return result;
}

Variant Variant::from_object(const DispatchRef& object) {
    Variant result;
    if (!object) return result;
    // The variant needs its own reference because VariantClear in the destructor releases
    // pdispVal, while the DispatchRef keeps the caller's.
    object.get()->AddRef();
    result.value_.vt = VT_DISPATCH;
    result.value_.pdispVal = object.get();
    return result;
}

bool Variant::is_empty() const {
    return value_.vt == VT_EMPTY;
}

TextValue Variant::to_text() const {
    VARIANT text;
    VariantInit(&text);
    // Converts into a separate VARIANT so the held value is left as it is; a value that cannot
    // become text gives empty text.
    if (FAILED(VariantChangeType(&text, source(&value_), 0, VT_BSTR))) return {};
    const std::u16string_view units(reinterpret_cast<const char16_t*>(text.bstrVal),
                                    SysStringLen(text.bstrVal));
    TextValue result = from_utf16(units, CODE_PAGE_GBK);
    VariantClear(&text);
    return result;
}

int32_t Variant::to_int() const {
    VARIANT number;
    VariantInit(&number);
    // A text such as "12" converts to 12, while text that is not a number fails and gives 0.
    if (FAILED(VariantChangeType(&number, source(&value_), 0, VT_I4))) return 0;
    return number.lVal;
}

bool Variant::to_bool() const {
    VARIANT flag;
    VariantInit(&flag);
    if (FAILED(VariantChangeType(&flag, source(&value_), 0, VT_BOOL))) return false;
    return flag.boolVal != VARIANT_FALSE;
}

ByteArray Variant::to_bytes() const {
    // Accepts a byte array held directly or by reference through pparray.
    const VARTYPE type = value_.vt & ~VT_BYREF;
    if (type != (VT_ARRAY | VT_UI1)) return {};
    SAFEARRAY* array =
        (value_.vt & VT_BYREF) ? (value_.pparray ? *value_.pparray : nullptr) : value_.parray;
    LONG lower = 0;
    LONG upper = -1;
    if (!array || SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper < lower) {
        return {};
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) return {};
    const auto* first = static_cast<const uint8_t*>(data);
    // The element count is upper − lower + 1, so bounds 0 and 4 give 5 bytes. An empty array has
    // bounds 0 and −1 and was already turned away above.
    ByteArray bytes(first, first + (static_cast<size_t>(upper) - static_cast<size_t>(lower) + 1));
    SafeArrayUnaccessData(array);
    return bytes;
}

DispatchRef Variant::to_object() const {
    IDispatch* object = nullptr;
    if (value_.vt == VT_DISPATCH && value_.pdispVal) {
        object = value_.pdispVal;
        object->AddRef();
    } else if (value_.vt == VT_UNKNOWN && value_.punkVal) {
        // On failure QueryInterface leaves `object` null, which yields an empty DispatchRef.
        value_.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
    }
    // Hands the reference from AddRef or QueryInterface to the DispatchRef, which releases it.
    return DispatchRef(object);
}

DispatchRef create_automation_object(const wchar_t* prog_id) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(prog_id, &clsid))) return {};
    IDispatch* object = nullptr;
    // Accepts both in-process and out-of-process servers.
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                IID_IDispatch, reinterpret_cast<void**>(&object)))) {
        return {};
    }
    return DispatchRef(object);
}

HRESULT invoke_member(const DispatchRef& object, const wchar_t* name, WORD flags,
                      std::initializer_list<Variant> args, Variant* result) {
    // Cleared up front so every early return leaves the caller's result empty.
    if (result) result->reset();
    if (!object) return E_POINTER;
    DISPID member = DISPID_UNKNOWN;
    auto* names = const_cast<LPOLESTR>(name);
    HRESULT hr = object.get()->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &member);
    if (FAILED(hr)) return hr;

    // The callee reads the arguments last to first; it neither owns nor changes them.
    std::vector<VARIANTARG> reversed;
    reversed.reserve(args.size());
    // Walks from last to first, so {a, b} becomes rgvarg [b, a]. The copies are shallow, and the
    // Variants in `args` keep ownership, so nothing here clears them.
    for (auto it = args.end(); it != args.begin();) reversed.push_back(*(--it)->get());
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    params.rgvarg = reversed.empty() ? nullptr : reversed.data();
    params.cArgs = static_cast<UINT>(reversed.size());
    // Automation requires the single argument of a property put to be named DISPID_PROPERTYPUT.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put_id;
        params.cNamedArgs = 1;
    }

    // Gives Invoke somewhere to write a result even when the caller wants none.
    Variant ignored;
    EXCEPINFO error{};
    UINT bad_argument = 0;
    hr = object.get()->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                              (result ? result : &ignored)->reset(), &error, &bad_argument);
    if (hr == DISP_E_EXCEPTION) {
        // The object's own reason, where it gives one.
        if (error.pfnDeferredFillIn != nullptr) error.pfnDeferredFillIn(&error);
        // The object's scode replaces DISP_E_EXCEPTION only when it is a failure code; the strings
        // the object allocated are freed either way.
        if (FAILED(error.scode)) hr = error.scode;
        SysFreeString(error.bstrSource);
        SysFreeString(error.bstrDescription);
        SysFreeString(error.bstrHelpFile);
    }
    // Drops anything the callee wrote into the result before failing.
    if (FAILED(hr) && result) result->reset();
    return hr;
}

Variant call_method(const DispatchRef& object, const wchar_t* name,
                    std::initializer_list<Variant> args) {
    Variant result;
    invoke_member(object, name, DISPATCH_METHOD, args, &result);
    return result;
}

Variant get_property(const DispatchRef& object, const wchar_t* name,
                     std::initializer_list<Variant> args) {
    Variant result;
    // Indexed reads such as Item(i) may be methods or properties, as in late-bound Basic.
    invoke_member(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, &result);
    return result;
}

bool put_property(const DispatchRef& object, const wchar_t* name, const Variant& value) {
    // The value becomes the call's only argument, and no result is kept.
    return SUCCEEDED(invoke_member(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr));
}
