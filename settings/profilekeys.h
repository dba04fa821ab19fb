#pragma once

#include <array>

// Every key of the program's profile, with its section and default. Every reader and writer
// of the profile takes the names from here.

// The stored settings of the link: six integers under one section.
inline constexpr char kSettingsSection[] = "Version 1.0";

struct SettingKey
{
    const char* name;
    int defaultValue;
};

// The friend's IPv4 address, most significant byte first; each value is one byte.
inline constexpr std::array<SettingKey, 4> kFriendIpKeys{{
    {"nField0", 0},
    {"nField1", 0},
    {"nField2", 0},
    {"nField3", 0},
}};
// The port the friend listens on, where an outgoing connection goes.
inline constexpr SettingKey kFriendPortKey{"friendPort", 700};
// The port this copy listens on.
inline constexpr SettingKey kMyPortKey{"myPort", 700};

// The friend whose key this copy has paired with: the key's fingerprint as hex, empty when
// there is none. A section of its own, so that today's reader of "Version 1.0" sees nothing
// new there.
inline constexpr char kPairedFriendSection[] = "Paired friend";
inline constexpr char kPairedFingerprintKey[] = "fingerprint";
// The user's choice to let the router forward the own port: 1 on, absent or 0 off.
inline constexpr char kPortMapSection[] = "Router";
inline constexpr SettingKey kPortMapKey{"MapPort", 0};

// The browser's two addresses, texts whose defaults are pages beside the program.
inline constexpr char kBrowserSection[] = "Browser";
// Where the browser starts.
inline constexpr char kHomePageKey[] = "HomePage";
// What Help > "Duosurf Homepage" opens.
inline constexpr char kProductHomePageKey[] = "ProductHomePage";
