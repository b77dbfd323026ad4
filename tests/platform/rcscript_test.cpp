/*
 * Feeds small resource scripts, as inline text, to the parser and checks the dialogs, menus,
 * strings and error text it returns. Nothing is read from disk, so each test stands alone. A
 * successful parse leaves the error empty, which is asserted before the results are indexed. Style
 * checks mask the bits they are about, since the parser adds defaults the script does not spell
 * out.
 */
#include <gtest/gtest.h>

#include "platform/resources.h"
#include "platform/style.h"

using platform::ParseResourceScript;

TEST(ResourceScript, ReadsDialogsMenusAndStrings)
{
    auto s = ParseResourceScript(R"(
// comment
#define IDC_X 1027
STRINGTABLE
BEGIN
    57344 "Wendlow"
END
128 MENU
BEGIN
    POPUP "Tray"
    BEGIN
        MENUITEM "&Send", 32773
        MENUITEM SEPARATOR
        MENUITEM "E&xit", 57665
    END
END
140 DIALOGEX 0, 0, 186, 61
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Post ""Server"""
FONT 8, "MS Sans Serif", 0, 0, 0x1
BEGIN
    LTEXT "Line one\nline two", IDC_STATIC, 5, 5, 143, 8
    EDITTEXT IDC_X, 5, 20, 175, 12, ES_AUTOHSCROLL | NOT WS_BORDER
    DEFPUSHBUTTON "OK", IDOK, 5, 45, 50, 14
    CONTROL "", 1051, "SysAnimate32", ACS_CENTER | ACS_TRANSPARENT | WS_TABSTOP, 38, 10, 110, 30
    PUSHBUTTON "Download", 1031, 60, 65, 65, 14, NOT WS_VISIBLE
END
)");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.strings.size(), 1u);
    EXPECT_EQ(s.strings[0].second, "Wendlow");
    ASSERT_EQ(s.menus.size(), 1u);
    const auto& popup = s.menus[0].items.at(0);
    ASSERT_EQ(popup.children.size(), 3u);
    EXPECT_EQ(popup.children[0].id, 32773u);
    EXPECT_TRUE(popup.children[1].separator);
    ASSERT_EQ(s.dialogs.size(), 1u);
    const auto& d = s.dialogs[0];
    // Inside a quoted string a doubled quote stands for one quote.
    EXPECT_EQ(d.caption, "Post \"Server\"");
    EXPECT_EQ(d.cx, 186);
    // An exact match: the FONT line must add no style bit of its own.
    EXPECT_EQ(d.style, DS_MODALFRAME | WS_POPUP | WS_CAPTION);
    ASSERT_EQ(d.items.size(), 5u);
    EXPECT_EQ(d.items[0].text, "Line one\nline two");
    // IDC_STATIC is -1 and needs no #define in the script.
    EXPECT_EQ(d.items[0].id, -1);
    EXPECT_EQ(d.items[1].id, 1027);
    // NOT takes a bit out of the style, while the flags beside it still count.
    EXPECT_EQ(d.items[1].style & WS_BORDER, 0u);
    EXPECT_NE(d.items[1].style & ES_AUTOHSCROLL, 0u);
    EXPECT_EQ(d.items[2].style & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(d.items[3].kind, "SysAnimate32");
    EXPECT_EQ(d.items[3].style & 0xF, ACS_CENTER | ACS_TRANSPARENT);
    // The script never names WS_VISIBLE here; controls get it unless NOT removes it, as the next
    // item does.
    EXPECT_NE(d.items[3].style & WS_VISIBLE, 0u);
    EXPECT_EQ(d.items[4].style & WS_VISIBLE, 0u);
}

TEST(ResourceScript, AnErrorNamesTheLine)
{
    auto s = ParseResourceScript("STRINGTABLE\nBEGIN\n  12 \"a\"\nEND\n140 DIALOGEX 0,0,1,1\nBEGIN\n  FROB 1\nEND\n");
    EXPECT_NE(s.error.find("line 7"), std::string::npos) << s.error;
    // Also when the very first word cannot be read.
    EXPECT_EQ(ParseResourceScript("\n\"never ends").error, "line 2: unterminated string");
}

TEST(ResourceScript, ComboBoxKindIsTheOneNamed)
{
    auto s = ParseResourceScript(R"(
1 DIALOGEX 0, 0, 100, 100
BEGIN
    COMBOBOX 10, 5, 5, 90, 80, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL
    COMBOBOX 11, 5, 20, 90, 80, CBS_DROPDOWNLIST
    COMBOBOX 12, 5, 35, 90, 80
END
)");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.dialogs.at(0).items.size(), 3u);
    const auto& items = s.dialogs[0].items;
    // The kinds are values, not separate flags: simple 1, dropdown 2, dropdown list 3. Testing the
    // dropdown bit alone would also accept a list, so both bits are compared.
    EXPECT_EQ(items[0].style & 0x3, CBS_DROPDOWN);
    EXPECT_NE(items[0].style & WS_TABSTOP, 0u);
    EXPECT_EQ(items[1].style & 0x3, CBS_DROPDOWNLIST);
    // With no style given, the kind falls back to simple.
    EXPECT_EQ(items[2].style & 0x3, CBS_SIMPLE);
}
