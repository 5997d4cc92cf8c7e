/*
 * Turns the bytes of a version block into a TVersionBlock by walking its tree of nested nodes.
 * Parser::node decodes one header and children() lists the nodes directly inside a parent; parse()
 * starts with the root at offset 0 and hands its parts to readStringTables or readTranslations,
 * which fill the shared result. Each node is confined to the end of its parent, so a wrong length
 * cannot reach outside. A malformed node in a part that is read discards the whole result, while
 * missing fixed information does not.
 */
#include "platform/VersionBlock.h"

#include "platform/LittleEndian.h"

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace relayon::platform {
namespace {

constexpr qint64 kNodeHeaderSize = 6; // wLength, wValueLength, wType
constexpr quint16 kTextType = 1;
constexpr quint32 kFixedSignature = 0xFEEF04BD;
constexpr qint64 kFixedInfoSize = 52;
constexpr qint64 kTranslationSize = 4;

// Rounds up to a multiple of four: 38 becomes 40, and 40 stays. Offsets count from the start of
// the block, so the padding is relative to that and not to memory addresses.
qint64 align4(qint64 offset)
{
    return (offset + 3) & ~qint64(3);
}

// One node of the tree: a header, a UTF-16 key with its NUL, padding to 32
// bits, the value, padding, then the children up to `end`.
struct Node {
    QString key;
    quint16 valueLength = 0; // in characters for text values, else in bytes
    qint64 valueStart = 0;
    qint64 childrenStart = 0;
    qint64 end = 0;

    bool is(QStringView name) const { return key.compare(name, Qt::CaseInsensitive) == 0; }
};

class Parser {
public:
    // Keeps a view and no copy, so the bytes must outlive the parser.
    explicit Parser(QByteArrayView block) : m_view(block) {}

    std::optional<TVersionBlock> parse() const;

private:
    std::optional<Node> node(qint64 start, qint64 limit) const;
    std::optional<std::vector<Node>> children(const Node &parent) const;
    // UTF-16 text from `start` up to its NUL or to `end`, whichever comes
    // first; `terminated` tells whether the NUL was found.
    QString text(qint64 start, qint64 end, bool *terminated = nullptr) const;
    std::optional<TFixedFileInfo> fixedInfo(const Node &root) const;
    bool readStringTables(const Node &stringFileInfo, TVersionBlock &result) const;
    bool readTranslations(const Node &varFileInfo, TVersionBlock &result) const;

    LittleEndianView m_view;
};

std::optional<Node> Parser::node(qint64 start, qint64 limit) const
{
    const std::optional<quint16> length = m_view.u16(start);
    // A length below the header size would put the end inside the header, and one beyond `limit`
    // would let a child run out of its parent.
    if (!length || *length < kNodeHeaderSize || start + *length > limit)
        return std::nullopt;
    Node n;
    n.end = start + *length;
    n.valueLength = m_view.u16(start + 2).value_or(0);
    const bool isText = m_view.u16(start + 4) == kTextType;
    const qint64 keyStart = start + kNodeHeaderSize;
    bool terminated = false;
    n.key = text(keyStart, n.end, &terminated);
    if (!terminated)
        return std::nullopt;
    // For the key "VS_VERSION_INFO", 15 characters at offset 6, the NUL ends at 6 + 2 * 16 = 38
    // and the value starts at 40. A binary value of 52 bytes then puts the children at 92.
    n.valueStart = align4(keyStart + 2 * (n.key.size() + 1));
    const qint64 valueBytes = isText ? 2 * qint64(n.valueLength) : n.valueLength;
    // Padding or an overlong value may point past the node; the children then start at its end,
    // which means there are none.
    n.childrenStart = std::min(align4(n.valueStart + valueBytes), n.end);
    return n;
}

std::optional<std::vector<Node>> Parser::children(const Node &parent) const
{
    std::vector<Node> result;
    qint64 pos = parent.childrenStart;
    // Each child is at least a header long, so the walk moves on every time.
    while (pos + kNodeHeaderSize <= parent.end) {
        // Zeros where a child would start are padding, not a child.
        if (m_view.u16(pos) == 0)
            break;
        std::optional<Node> child = node(pos, parent.end);
        if (!child)
            return std::nullopt;
        // The padding after a child is not part of its length, so the next header is looked for at
        // the rounded offset.
        pos = align4(child->end);
        result.push_back(std::move(*child));
    }
    return result;
}

// Units are appended one by one, so surrogate pairs stay intact and size() counts 16-bit units,
// which node() relies on to find the end of the key. A single byte left before `end` is ignored.
QString Parser::text(qint64 start, qint64 end, bool *terminated) const
{
    QString result;
    for (qint64 pos = start; pos + 2 <= end; pos += 2) {
        const quint16 unit = m_view.u16(pos).value_or(0);
        if (unit == 0) {
            if (terminated)
                *terminated = true;
            return result;
        }
        result.append(QChar(unit));
    }
    if (terminated)
        *terminated = false;
    return result;
}

std::optional<TFixedFileInfo> Parser::fixedInfo(const Node &root) const
{
    // Length, room and signature must all fit before any field is read; otherwise the block counts
    // as having no fixed information.
    if (root.valueLength < kFixedInfoSize || root.valueStart + kFixedInfoSize > root.end
        || m_view.u32(root.valueStart) != kFixedSignature)
        return std::nullopt;
    const auto fields = [this](qint64 at) {
        const quint32 high = m_view.u32(at).value_or(0);
        const quint32 low = m_view.u32(at + 4).value_or(0);
        // Each 32-bit half holds two numbers, the upper one first: 0x00010002 and 0x00030004 give
        // 1, 2, 3, 4.
        return std::array<quint16, 4>{quint16(high >> 16), quint16(high), quint16(low >> 16),
                                      quint16(low)};
    };
    return TFixedFileInfo{fields(root.valueStart + 8), fields(root.valueStart + 16)};
}

// Works two levels down: tables, then their strings. On failure `result` may already hold earlier
// tables, so the caller has to drop it, as parse() does.
bool Parser::readStringTables(const Node &stringFileInfo, TVersionBlock &result) const
{
    const std::optional<std::vector<Node>> tables = children(stringFileInfo);
    if (!tables)
        return false;
    for (const Node &table : *tables) {
        const std::optional<std::vector<Node>> strings = children(table);
        if (!strings)
            return false;
        TStringTable parsed{table.key, {}};
        for (const Node &s : *strings) {
            // A node with no value has no text at `valueStart`, so nothing is read there.
            // Otherwise the text runs to its NUL or the end of the node, and the stored length
            // does not limit it.
            const QString value = s.valueLength == 0 ? QString() : text(s.valueStart, s.end);
            parsed.Strings.push_back({s.key, value});
        }
        result.StringTables.push_back(std::move(parsed));
    }
    return true;
}

bool Parser::readTranslations(const Node &varFileInfo, TVersionBlock &result) const
{
    const std::optional<std::vector<Node>> vars = children(varFileInfo);
    if (!vars)
        return false;
    for (const Node &var : *vars) {
        // Only the first "Translation" counts, as for the Windows version API.
        if (!var.is(u"Translation") || !result.Translations.empty())
            continue;
        // The declared length is cut to what the node holds. Ten bytes give two pairs and the last
        // two bytes are left out; a value start past the end gives a negative count and no pairs.
        const qint64 bytes = std::min<qint64>(var.valueLength, var.end - var.valueStart);
        for (qint64 at = var.valueStart; at + kTranslationSize <= var.valueStart + bytes;
             at += kTranslationSize)
            result.Translations.push_back(
                {m_view.u16(at).value_or(0), m_view.u16(at + 2).value_or(0)});
    }
    return true;
}

std::optional<TVersionBlock> Parser::parse() const
{
    const std::optional<Node> root = node(0, m_view.size());
    if (!root || root->key != u"VS_VERSION_INFO")
        return std::nullopt;
    const std::optional<std::vector<Node>> parts = children(*root);
    if (!parts)
        return std::nullopt;
    TVersionBlock result;
    result.Fixed = fixedInfo(*root);
    for (const Node &part : *parts) {
        // Part names are matched without regard to case, unlike the root key. Parts of another
        // name are skipped and do not make the block invalid.
        const bool ok = part.is(u"StringFileInfo") ? readStringTables(part, result)
                        : part.is(u"VarFileInfo")  ? readTranslations(part, result)
                                                   : true;
        if (!ok)
            return std::nullopt;
    }
    return result;
}

} // namespace

// Builds the key under which the strings of this translation are filed: language 0x0409 with code
// page 0x04B0 gives "040904B0". The zero padding keeps it at eight digits.
QString TVersionTranslation::tableKey() const
{
    const QChar zero(u'0');
    return u"%1%2"_s.arg(uint(Language), 4, 16, zero).arg(uint(CodePage), 4, 16, zero).toUpper();
}

std::optional<QString> TVersionBlock::findString(const QString &tableKey, const QString &name) const
{
    for (const TStringTable &table : StringTables) {
        if (table.Key.compare(tableKey, Qt::CaseInsensitive) != 0)
            continue;
        for (const TVersionString &s : table.Strings) {
            if (s.Name.compare(name, Qt::CaseInsensitive) == 0)
                return s.Value;
        }
        // The first table with this key decides; a later one with the same key is not searched
        // when the name is absent.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<TVersionBlock> ParseVersionBlock(QByteArrayView block)
{
    return Parser(block).parse();
}

} // namespace relayon::platform
