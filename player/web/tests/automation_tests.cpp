// Late-bound automation calls on a real script object, and the value conversions at that
// boundary.
#include <gtest/gtest.h>

#include "player/web/automation.h"
#include "player/web/system.h"

namespace {

// Each test runs with COM initialised on its own thread through com_initialise, and SetUp stops
// the test if that fails.
class Automation : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(com_initialise()); }
    void TearDown() override {
        // The script object is dropped before com_uninitialise, so no reference to it outlives the
        // initialisation that made it usable.
        object = DispatchRef();
        com_uninitialise();
    }

    // The object a test creates lives in the fixture, so that TearDown can drop it in the right
    // order.
    DispatchRef object;
};

TEST_F(Automation, ValuesRoundTrip) {
    const TextValue chinese = "\xD6\xD0\xCE\xC4 \x95\x5C";  // 中文 昞
    // The last character's second byte is 0x5C, so the round trip shows that a backslash byte
    // inside a character survives the conversion.
    EXPECT_EQ(Variant::from_text(chinese).to_text(), chinese);
    EXPECT_EQ(Variant::from_text("").to_text(), "");
    EXPECT_EQ(Variant::from_int(-7).to_int(), -7);
    // Numbers and text convert into each other: 42 reads as "42", and "12" reads as 12.
    EXPECT_EQ(Variant::from_int(42).to_text(), "42");
    EXPECT_EQ(Variant::from_text("12").to_int(), 12);
    EXPECT_TRUE(Variant::from_bool(true).to_bool());
    EXPECT_FALSE(Variant::from_bool(false).to_bool());
    const ByteArray bytes = {0, 1, 0xFF, 0x5C};
    // Bytes 0 and 0xFF come back unchanged, and an empty array gives an empty array.
    EXPECT_EQ(Variant::from_bytes(bytes).to_bytes(), bytes);
    EXPECT_EQ(Variant::from_bytes({}).to_bytes(), ByteArray());
    EXPECT_TRUE(Variant().is_empty());
}

TEST_F(Automation, ValuesOfTheWrongTypeReadAsEmpty) {
    // Text that is no number reads as 0 and not as a failure.
    EXPECT_EQ(Variant::from_text("abc").to_int(), 0);
    EXPECT_FALSE(Variant::from_text("abc").to_bool());
    EXPECT_EQ(Variant::from_text("abc").to_bytes(), ByteArray());
    EXPECT_FALSE(Variant::from_text("abc").to_object());
    EXPECT_EQ(Variant().to_text(), "");
}

TEST_F(Automation, ReadsAndWritesPropertiesAndCallsMethods) {
    object = create_automation_object(L"VBScript.RegExp");
    ASSERT_TRUE(object);
    EXPECT_TRUE(put_property(object, L"Pattern", Variant::from_text("b+")));
    EXPECT_EQ(get_property(object, L"Pattern").to_text(), "b+");
    EXPECT_TRUE(put_property(object, L"Global", Variant::from_bool(true)));
    // With "b+" and Global set, both runs in "abbcb" are replaced ("bb" at 1 and "b" at 4), giving
    // "a" + "-" + "c" + "-".
    EXPECT_EQ(
        call_method(object, L"Replace", {Variant::from_text("abbcb"), Variant::from_text("-")})
            .to_text(),
        "a-c-");
    const DispatchRef matches =
        call_method(object, L"Execute", {Variant::from_text("abbcb")}).to_object();
    EXPECT_EQ(get_property(matches, L"Count").to_int(), 2);
    // Item takes its index as an argument of the property read; index 1 is the second match, the
    // lone "b" at offset 4 of "abbcb".
    const DispatchRef second = get_property(matches, L"Item", {Variant::from_int(1)}).to_object();
    EXPECT_EQ(get_property(second, L"FirstIndex").to_int(), 4);
}

TEST_F(Automation, FailuresGiveTheEmptyValue) {
    EXPECT_FALSE(create_automation_object(L"No.Such.Object"));
    object = create_automation_object(L"VBScript.RegExp");
    ASSERT_TRUE(object);

    // The result starts as 1, so the test sees invoke_member clear it on failure.
    Variant result = Variant::from_int(1);
    EXPECT_TRUE(FAILED(invoke_member(object, L"NoSuchMember", DISPATCH_METHOD, {}, &result)));
    EXPECT_TRUE(result.is_empty());
    EXPECT_TRUE(get_property(object, L"NoSuchMember").is_empty());
    EXPECT_FALSE(put_property(object, L"NoSuchMember", Variant::from_int(1)));

    // An error the object raises: a pattern that does not compile.
    put_property(object, L"Pattern", Variant::from_text("(a"));
    // The pattern "(a" does not compile, so Execute raises an error and call_method gives the
    // empty value.
    EXPECT_TRUE(call_method(object, L"Execute", {Variant::from_text("a")}).is_empty());

    // Calls on no object.
    EXPECT_TRUE(call_method(DispatchRef(), L"Execute").is_empty());
    // On an empty DispatchRef every call fails, and the empty result reads as 0.
    EXPECT_EQ(get_property(DispatchRef(), L"Count").to_int(), 0);
}

}  // namespace
