#pragma once

#include <array>

// The stored settings: six integers under one section of the program's profile. Every
// reader and writer of these settings takes the names from here.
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
