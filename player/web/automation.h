// Late-bound use of COM automation objects: create one by its program id, call a method, read
// or write a property by name. Any failure (a member the object lacks, an error the object
// raises) gives the empty value, as the player's automation calls expect. Windows only.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <initializer_list>

#include "types.h"

// Holds one reference on an automation object.
class DispatchRef {
public:
    DispatchRef() = default;
    // Takes over the caller's reference.
    explicit DispatchRef(IDispatch* object) : object_(object) {}
    DispatchRef(const DispatchRef& other);
    DispatchRef(DispatchRef&& other) noexcept;
    DispatchRef& operator=(DispatchRef other) noexcept;
    ~DispatchRef();

    IDispatch* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    IDispatch* object_ = nullptr;
};

// A VARIANT that clears itself. Conversions to plain values give the empty value (empty text,
// zero, false, no object) when the variant cannot be read as that type.
class Variant {
public:
    Variant();
    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(Variant other) noexcept;
    ~Variant();

    // Texts are code page 936 and become UTF-16 strings.
    static Variant from_text(const TextValue& text);
    static Variant from_int(int32_t value);
    static Variant from_bool(bool value);
    // A one-dimensional array of bytes.
    static Variant from_bytes(const ByteArray& bytes);
    static Variant from_object(const DispatchRef& object);

    bool is_empty() const;
    TextValue to_text() const;
    int32_t to_int() const;
    bool to_bool() const;
    ByteArray to_bytes() const;
    DispatchRef to_object() const;

    const VARIANT* get() const { return &value_; }
    // Clears the value and hands out the storage for a callee to fill.
    VARIANT* reset();

private:
    VARIANT value_;
};

// The object registered under `prog_id` (such as L"VBScript.RegExp"); none when it cannot be
// created. COM must be initialised on the calling thread.
DispatchRef create_automation_object(const wchar_t* prog_id);

// Arguments are given in their natural order. The HRESULT forms report why a call failed for
// callers that need it (for an error the object raised, the object's own code when it gives
// one); the others give the empty value on failure.
HRESULT invoke_member(const DispatchRef& object, const wchar_t* name, WORD flags,
                      std::initializer_list<Variant> args, Variant* result);
Variant call_method(const DispatchRef& object, const wchar_t* name,
                    std::initializer_list<Variant> args = {});
Variant get_property(const DispatchRef& object, const wchar_t* name,
                     std::initializer_list<Variant> args = {});
bool put_property(const DispatchRef& object, const wchar_t* name, const Variant& value);
