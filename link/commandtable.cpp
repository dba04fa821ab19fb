#include "link/commandtable.h"

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

namespace {

// No prefix begins another, so the order decides nothing; it is kept as the receiver tests.
constexpr std::array kCommands{
    CommandRow{"CloseDownConnection", Command::CloseDownConnection},
    CommandRow{"SetText:", Command::SetText},
    CommandRow{"SetPort:", Command::SetPort},
    CommandRow{"CheckVersion:", Command::CheckVersion},
    CommandRow{"Test1:", Command::Test1},
    CommandRow{"TestFailed:", Command::TestFailed},
    CommandRow{"Reset:", Command::Reset},
    CommandRow{"Display:", Command::Display},
    CommandRow{"Navigate:", Command::Navigate},
};

constexpr std::array<QByteArrayView, 3> kBlockedTexts{"doubleclick", "/ads.", "/ads/"};

bool isCSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

std::span<const CommandRow> commandTable()
{
    return kCommands;
}

ClassifiedCommand classifyCommand(QByteArrayView text)
{
    for (const CommandRow& row : kCommands) {
        if (!text.startsWith(row.prefix))
            continue;
        ClassifiedCommand result{row.command, {}};
        if (row.command != Command::CloseDownConnection)
            result.payload = text.sliced(text.indexOf(':') + 1).toByteArray();
        return result;
    }
    return {};
}

std::optional<int> leadingInteger(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && isCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;

    // Accumulated as a magnitude, capped just past the int range so it cannot overflow.
    constexpr long long cap = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min(cap, magnitude * 10 + (text[i] - '0'));
    if (negative)
        return static_cast<int>(-magnitude);
    return static_cast<int>(std::min<long long>(magnitude, INT_MAX));
}

bool containsBlockedText(QByteArrayView text)
{
    // Every text sent passes here: the standard search, which skips ahead to each candidate
    // first byte, is far quicker on short texts than the general one of QByteArrayView.
    const std::string_view haystack(text.data(), size_t(text.size()));
    for (QByteArrayView blocked : kBlockedTexts) {
        if (haystack.find(std::string_view(blocked.data(), size_t(blocked.size()))) !=
            std::string_view::npos)
            return true;
    }
    return false;
}
