/*
 * Loads and saves the browser's settings, converting the password between its protected text in
 * the store and plain text in memory. Reading a missing key calls the writer with the default
 * values, so the key exists afterwards if that write succeeds.
 */
#include "browser/browser_registry.h"

#include "platform/protect/protect.h"
#include "platform/registry/registry.h"
#include "platform/text/text8.h"

namespace qarn::browser {

BrowserRegistryValues ReadBrowserRegistry() {
    BrowserRegistryValues values;
    const auto key = platform::RegistryKey::Open(kBrowserRegistryKey);
    if (!key) {
        WriteBrowserRegistry(values);
        return values;
    }
    values.connection = key->ReadUInt32(u"hConnection").value_or(0);
    values.savePassword = key->ReadUInt32(u"Save password").value_or(1) != 0;
    const std::u16string stored = key->ReadString(u"Password").value_or(u"");
    const std::string text = platform::ToText8(stored);
    // Text that is protected but cannot be unprotected leaves the password empty, as if none had
    // been saved.
    if (!platform::IsProtected(text)) {
        values.password = stored;
    } else if (const auto plain = platform::Unprotect(text)) {
        values.password = platform::FromText8(*plain);
    }
    return values;
}

bool WriteBrowserRegistry(const BrowserRegistryValues& values) {
    std::u16string stored;
    bool sealed = true;
    if (values.savePassword && !values.password.empty()) {
        const auto protectedText = platform::Protect(platform::ToText8(values.password));
        sealed = protectedText.has_value();
        stored = protectedText ? platform::FromText8(*protectedText) : std::u16string();
    }
    auto key = platform::RegistryKey::Create(kBrowserRegistryKey);
    // The protection result is tested last, so the other values are still written when protecting
    // the password fails, and the caller gets false.
    return key &&
           key->Write({{u"hConnection", values.connection},
                       {u"Password", stored},
                       {u"Save password", static_cast<uint32_t>(values.savePassword ? 1 : 0)},
                       {u"App path", std::u16string()}}) &&
           sealed;
}

}  // namespace qarn::browser
