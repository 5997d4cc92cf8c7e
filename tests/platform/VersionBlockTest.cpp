/*
 * Builds version resource blocks byte by byte and checks what the parser makes of good, damaged
 * and merely sloppy ones. The helpers nest: strings go into a table, the table and the translation
 * list into their containers, and these into the root. Since a node takes its length from the
 * finished children, the tree is built from the inside out. Tests for damage then overwrite single
 * 16-bit fields of a finished block.
 */
#include "platform/VersionBlock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace relayon::platform {
namespace {

// The buffer starts zeroed and is one unit longer than the text, so the last two bytes are the
// terminator.
QByteArray utf16z(const QString &text)
{
    QByteArray bytes(2 * (text.size() + 1), '\0');
    for (qsizetype i = 0; i < text.size(); ++i)
        qToLittleEndian(text.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

// Alignment counts from the start of the buffer. It still holds once a node is nested, because
// each child is itself placed at a multiple of 4.
void pad4(QByteArray &bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
}

void putU16(QByteArray &bytes, qsizetype at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// One node as a resource compiler lays it out: header, key, padding, value,
// padding, children. wLength covers everything up to the last child.
QByteArray node(const QString &key, const QByteArray &value, quint16 valueLength, bool text,
                const QList<QByteArray> &children = {})
{
    QByteArray bytes(6, '\0');
    bytes += utf16z(key);
    pad4(bytes);
    bytes += value;
    for (const QByteArray &child : children) {
        pad4(bytes);
        bytes += child;
    }
    // The length can be written only now that all children are in. Padding between siblings
    // belongs to the parent, so a child's own length leaves it out.
    putU16(bytes, 0, quint16(bytes.size()));
    putU16(bytes, 2, valueLength);
    putU16(bytes, 4, text ? 1 : 0);
    return bytes;
}

QByteArray stringNode(const QString &name, const QString &value)
{
    return node(name, utf16z(value), quint16(value.size() + 1), true);
}

QByteArray translation(quint16 language, quint16 codePage)
{
    QByteArray bytes(4, '\0');
    putU16(bytes, 0, language);
    putU16(bytes, 2, codePage);
    return bytes;
}

// The version is packed as two 16-bit halves per field: 0x00040007 is 4 and 7, 0x0003000C is 3 and
// 12.
QByteArray fixedInfo()
{
    QByteArray bytes(52, '\0');
    qToLittleEndian<quint32>(0xFEEF04BD, bytes.data());
    qToLittleEndian<quint32>(0x00040007, bytes.data() + 8); // 4.7
    qToLittleEndian<quint32>(0x0003000C, bytes.data() + 12); // .3.12
    return bytes;
}

QByteArray versionBlock(const QList<QByteArray> &strings, const QByteArray &translations)
{
    // The key mixes upper and lower case on purpose of the lookup tests: table keys have to match
    // regardless of case.
    const QByteArray table = node(u"0C0A04e4"_s, {}, 0, true, strings);
    const QByteArray var =
        node(u"Translation"_s, translations, quint16(translations.size()), false);
    return node(u"VS_VERSION_INFO"_s, fixedInfo(), 52, false,
                {node(u"StringFileInfo"_s, {}, 0, true, {table}),
                 node(u"VarFileInfo"_s, {}, 0, true, {var})});
}

// Two translations but one string table, so the second translation names a table that does not
// exist.
QByteArray goodBlock()
{
    return versionBlock({stringNode(u"CompanyName"_s, u"Acme"_s),
                         stringNode(u"FileVersion"_s, u"4.7.3.12"_s)},
                        translation(0x0C0A, 0x04E4) + translation(0x0409, 0x04B0));
}

TEST(VersionBlockTest, ParsesTheTreeOfAWellFormedBlock)
{
    const std::optional<TVersionBlock> block = ParseVersionBlock(goodBlock());
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->Fixed);
    EXPECT_EQ(block->Fixed->FileVersion, (std::array<quint16, 4>{4, 7, 3, 12}));
    ASSERT_EQ(block->Translations.size(), 2u);
    EXPECT_EQ(block->Translations[0].tableKey(), u"0C0A04E4"_s);
    EXPECT_EQ(block->Translations[1].tableKey(), u"040904B0"_s);
    EXPECT_EQ(block->findString(u"0C0A04E4"_s, u"fileversion"_s), u"4.7.3.12"_s);
    EXPECT_EQ(block->findString(u"0c0a04e4"_s, u"CompanyName"_s), u"Acme"_s);
    EXPECT_FALSE(block->findString(u"040904B0"_s, u"CompanyName"_s));
    EXPECT_FALSE(block->findString(u"0C0A04E4"_s, u"Comments"_s));
}

TEST(VersionBlockTest, DamagedBlocksGiveNothing)
{
    const QByteArray good = goodBlock();
    // A key follows its node's 6-byte header, so stepping back 6 gives the node's length field. A
    // key that is not found would give -7, which the assertions below catch.
    const qsizetype stringFileInfo = good.indexOf(utf16z(u"StringFileInfo"_s)) - 6;
    const qsizetype companyName = good.indexOf(utf16z(u"CompanyName"_s)) - 6;
    ASSERT_GT(stringFileInfo, 0);
    ASSERT_GT(companyName, 0);

    std::vector<std::pair<const char *, QByteArray>> cases;
    const auto patched = [&](qsizetype at, quint16 value) {
        QByteArray bytes = good;
        putU16(bytes, at, value);
        return bytes;
    };
    cases.emplace_back("empty", QByteArray());
    cases.emplace_back("header only", good.left(6));
    // The root still claims its full length, now one byte more than there is.
    cases.emplace_back("cut by one byte", good.chopped(1));
    cases.emplace_back("cut inside the strings", good.left(companyName + 10));
    cases.emplace_back("root longer than the block", patched(0, quint16(good.size() + 4)));
    cases.emplace_back("root shorter than its header", patched(0, 4));
    cases.emplace_back("child longer than its parent", patched(stringFileInfo, 0xFFF0));
    cases.emplace_back("string longer than its table", patched(companyName, 0x4000));
    // 7 bytes are the header and half of the key's first UTF-16 unit.
    cases.emplace_back("odd child length cutting the key", patched(companyName, 7));
    // The last character is the digit zero instead of the letter O, so the key differs while its
    // length stays right.
    cases.emplace_back("wrong root key", node(u"VS_VERSION_INF0"_s, fixedInfo(), 52, false));
    {
        // A key that runs to the end of its node has no NUL in it.
        QByteArray bytes(6, '\0');
        bytes += utf16z(u"VS_VERSION_INFO"_s).chopped(2);
        // The length matches the data, which leaves the missing terminator as the one defect.
        putU16(bytes, 0, quint16(bytes.size()));
        cases.emplace_back("key without NUL", bytes);
    }
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(ParseVersionBlock(bytes));
    }
}

TEST(VersionBlockTest, ValuesStopAtTheirNulOrTheirNode)
{
    // A value without NUL ends with its node, never in the next one.
    QByteArray unterminated = node(u"CompanyName"_s, utf16z(u"Acme"_s).chopped(2), 5, true);
    // The first string claims 5 units where its node holds 4. The literal with the embedded NUL
    // keeps its full length, so "hidden" really is in the block.
    const std::optional<TVersionBlock> block = ParseVersionBlock(versionBlock(
        {unterminated, stringNode(u"Comments"_s, u"next"_s),
         stringNode(u"FileVersion"_s, u"1.2\0hidden"_s), node(u"InternalName"_s, {}, 0, true)},
        translation(0x0C0A, 0x04E4)));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->findString(u"0C0A04E4"_s, u"CompanyName"_s), u"Acme"_s);
    EXPECT_EQ(block->findString(u"0C0A04E4"_s, u"Comments"_s), u"next"_s);
    EXPECT_EQ(block->findString(u"0C0A04E4"_s, u"FileVersion"_s), u"1.2"_s);
    // An entry without a value is found and empty, unlike a missing entry, for which the lookup
    // returns no value at all.
    EXPECT_EQ(block->findString(u"0C0A04E4"_s, u"InternalName"_s), QString());
}

TEST(VersionBlockTest, ToleratesZeroPaddingAndShortTranslations)
{
    // Zeros after the last child are padding; a translation list that claims
    // more bytes than its node holds yields the entries that are there.
    QByteArray padded = goodBlock() + QByteArray(8, '\0');
    // The root has to cover the added zeros, or they would lie outside the tree and test nothing.
    putU16(padded, 0, quint16(padded.size()));
    EXPECT_TRUE(ParseVersionBlock(padded));

    QByteArray longClaim = versionBlock({}, translation(0x0407, 0x04E4));
    const qsizetype var = longClaim.indexOf(utf16z(u"Translation"_s)) - 6;
    // The value length sits at +2. It now claims 400 bytes, room for 100 translations, where the
    // node holds 4 bytes, one translation.
    putU16(longClaim, var + 2, 400);
    const std::optional<TVersionBlock> block = ParseVersionBlock(longClaim);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->Translations.size(), 1u);
    EXPECT_EQ(block->Translations[0].tableKey(), u"040704E4"_s);

    const std::optional<TVersionBlock> empty = ParseVersionBlock(versionBlock({}, {}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->Translations.empty());
}

} // namespace
} // namespace relayon::platform
