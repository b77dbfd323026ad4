// The keys of the program's dialogs, as their scripts give them.
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "platform/resources.h"
#include "platform/style.h"

namespace platform::detail {
const std::vector<ResourceScript>& Scripts();
}

// Every button, and every label that names the field after it, has a mnemonic, and
// no two in a dialog share one (a page shares the sheet's buttons: &OK, Ca&ncel, &Apply).
TEST(ResourceScript, EveryDialogsButtonsAndFieldLabelsHaveMnemonicsOfTheirOwn)
{
    auto mnemonic = [](const std::string& text) -> char {
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '&')
                return text[i + 1] == '&' ? (++i, '\0') : static_cast<char>(std::tolower(text[i + 1]));
        return '\0';
    };
    int dialogs = 0;
    for (const auto& script : platform::detail::Scripts())
        for (const auto& d : script.dialogs) {
            ++dialogs;
            std::map<char, std::string> taken;
            if (d.style & WS_CHILD)
                taken = {{'o', "OK"}, {'n', "Cancel"}, {'a', "Apply"}};
            for (std::size_t i = 0; i < d.items.size(); ++i) {
                const auto& item = d.items[i];
                bool names = item.kind == "static" && (item.style & WS_VISIBLE) && i + 1 < d.items.size() &&
                             (d.items[i + 1].kind == "edit" || d.items[i + 1].kind == "combobox");
                if (item.kind != "button" && !names)
                    continue;
                char key = mnemonic(item.text);
                EXPECT_NE(key, '\0') << d.caption << ": \"" << item.text << "\" has no mnemonic";
                if (!key)
                    continue;
                auto [it, fresh] = taken.emplace(key, item.text);
                EXPECT_TRUE(fresh) << d.caption << ": \"" << item.text << "\" shares its key with \"" << it->second << "\"";
            }
        }
    EXPECT_GE(dialogs, 7);
}
