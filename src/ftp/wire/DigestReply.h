#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace relayon::ftp {

// The algorithms a "HASH" feature line names ("HASH SHA-256*;SHA-1;MD5"),
// upper-case and without the mark of the selected one; empty for any other
// line.
QStringList HashFeatureAlgorithms(QStringView featureLine);

// The digest value in the reply text of a HASH command ("SHA-256 0-99 <hex>
// <path>", after the code) when it is for `algorithm`: lower-case hex of
// `hexDigits` digits. None for a reply that does not carry one.
std::optional<QString> ParseHashReply(QStringView text, QStringView algorithm, int hexDigits);

// The digest value in the reply text of XSHA256, XSHA1, XMD5 or XCRC: the
// first word of `hexDigits` hex digits, which servers may quote or put
// beside the file name. With `shorterAllowed` (a CRC, which some servers
// write without its leading zeros) fewer digits are padded with zeros.
std::optional<QString> ParseDigestReply(QStringView text, int hexDigits, bool shorterAllowed);

} // namespace relayon::ftp
