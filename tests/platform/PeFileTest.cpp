/*
 * Damages one header field at a time in an in-memory copy of a good 64-bit DLL and checks that the
 * version reader then gives up. Each helper finds its field by walking the image from the offset
 * at 0x3C, so a patch has to be located while the headers on its path are still intact. The result
 * goes to a temporary file, because the reader takes a path. The unpatched copy is the control: it
 * shows that a failed read comes from the patch and not from the fixture.
 */
#include "platform/PeFile.h"
#include "platform/VersionInfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace relayon::platform {
namespace {

// A copy of full64.dll with helpers that find the header fields a damaged or
// hostile file would get wrong.
class PatchedImage {
public:
    PatchedImage()
    {
        QFile file(QString::fromUtf8(RELAYON_FIXTURES_DIR) + u"/pe/full64.dll"_s);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }

    // PE fields are little-endian; neither these readers nor the setters below check the offset
    // against the size of the image.
    quint32 u32(qint64 at) const { return qFromLittleEndian<quint32>(bytes.constData() + at); }
    quint16 u16(qint64 at) const { return qFromLittleEndian<quint16>(bytes.constData() + at); }
    void setU32(qint64 at, quint32 v) { qToLittleEndian(v, bytes.data() + at); }
    void setU16(qint64 at, quint16 v) { qToLittleEndian(v, bytes.data() + at); }

    qint64 peHeader() const { return u32(0x3C); }
    // The optional header follows the 4-byte signature and the 20-byte file header.
    qint64 optionalHeader() const { return peHeader() + 24; }
    // The file header stores the optional header's size at +20, so patching that size also moves
    // the place where sections are looked for.
    qint64 sectionTable() const { return optionalHeader() + u16(peHeader() + 20); }

    qint64 resourceSectionHeader() const
    {
        for (int i = 0; i < u16(peHeader() + 6); ++i) {
            const qint64 header = sectionTable() + i * 40;
            // Section names fill 8 bytes, padded with NULs. The explicit length keeps those NULs
            // in the comparison; a plain ".rsrc" would be 5 bytes and never match.
            if (bytes.mid(header, 8) == QByteArray(".rsrc\0\0\0", 8))
                return header;
        }
        return -1;
    }
    // The data directories of a 64-bit image start at +112 with 8 bytes each, and the resource
    // directory has index 2, hence +16.
    qint64 resourceRva() const { return u32(optionalHeader() + 112 + 16); }
    // File offset of the resource section.
    qint64 resources() const
    {
        const qint64 header = resourceSectionHeader();
        return header < 0 ? -1 : u32(header + 20);
    }
    // The target field of the first entry of the directory at `offset`.
    qint64 firstTarget(qint64 directoryOffset) const { return resources() + directoryOffset + 20; }
    // Walks type, name and language by the first entry of each level. The high bit marks a target
    // as a subdirectory and is masked off; the language entry points at data, so its target is
    // used as it is.
    qint64 dataEntry() const
    {
        const quint32 names = u32(firstTarget(0)) & 0x7FFFFFFF;
        const quint32 languages = u32(firstTarget(names)) & 0x7FFFFFFF;
        return resources() + u32(firstTarget(languages));
    }
    // The data entry holds an RVA, not a file offset: subtracting the section's RVA and adding its
    // file offset converts it.
    qint64 versionBlock() const { return resources() + u32(dataEntry()) - resourceRva(); }

    bool readsVersion() const
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"patched.dll"_s);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        // Closing flushes the bytes before the reader opens the same path.
        file.close();
        QString version;
        return ReadFileVersion(path, version) && version == u"4.7.3.12"_s;
    }

    QByteArray bytes;
};

TEST(PeFileTest, UnpatchedCopyReads)
{
    const PatchedImage image;
    ASSERT_GT(image.resources(), 0);
    EXPECT_TRUE(image.readsVersion());
}

TEST(PeFileTest, DamagedOrHostileHeadersGiveNoVersionInfo)
{
    using Patch = std::function<void(PatchedImage &)>;
    // Some values sit just past a limit: 2 directories leave out index 2, and an optional header
    // of 120 bytes ends 8 bytes after the directories begin, room for one entry. A target of
    // 0x80000000 is a subdirectory at offset 0, the root itself, while 0x48 lacks the high bit and
    // so reads as data.
    const std::vector<std::pair<const char *, Patch>> cases = {
        {"no MZ", [](PatchedImage &i) { i.setU16(0, 0x5A5A); }},
        {"PE header past the end", [](PatchedImage &i) { i.setU32(0x3C, 0xFFFFFFF0); }},
        {"PE header cut by the end",
         [](PatchedImage &i) { i.setU32(0x3C, quint32(i.bytes.size() - 10)); }},
        {"no PE signature", [](PatchedImage &i) { i.setU32(i.peHeader(), 0x00004551); }},
        {"unknown optional header", [](PatchedImage &i) { i.setU16(i.optionalHeader(), 0x107); }},
        {"too few data directories",
         [](PatchedImage &i) { i.setU32(i.optionalHeader() + 108, 2); }},
        {"optional header too short for the directories",
         [](PatchedImage &i) { i.setU16(i.peHeader() + 20, 120); }},
        {"65535 sections", [](PatchedImage &i) { i.setU16(i.peHeader() + 6, 0xFFFF); }},
        {"no sections", [](PatchedImage &i) { i.setU16(i.peHeader() + 6, 0); }},
        {"resource RVA in no section",
         [](PatchedImage &i) { i.setU32(i.optionalHeader() + 112 + 16, 0x7FFF0000); }},
        {"resource section shorter in the file than the tree",
         [](PatchedImage &i) { i.setU32(i.resourceSectionHeader() + 16, 0x20); }},
        {"resource section data past the end",
         [](PatchedImage &i) { i.setU32(i.resourceSectionHeader() + 20, 0x7FFFFF00); }},
        {"directory with 65535 entries",
         [](PatchedImage &i) { i.setU16(i.resources() + 14, 0xFFFF); }},
        {"version type points back at the root",
         [](PatchedImage &i) { i.setU32(i.firstTarget(0), 0x80000000); }},
        {"version type points outside the section",
         [](PatchedImage &i) { i.setU32(i.firstTarget(0), 0xFFFFFFFF); }},
        {"version type is data, not a directory",
         [](PatchedImage &i) { i.setU32(i.firstTarget(0), 0x48); }},
        {"data entry length past the section",
         [](PatchedImage &i) { i.setU32(i.dataEntry() + 4, 0xFFFFFFFF); }},
        {"data entry RVA past the section",
         [](PatchedImage &i) { i.setU32(i.dataEntry(), 0xFFFFFF00); }},
        {"empty data entry", [](PatchedImage &i) { i.setU32(i.dataEntry() + 4, 0); }},
        {"version block length past the data",
         [](PatchedImage &i) { i.setU16(i.versionBlock(), 0xFFFF); }},
    };
    for (const auto &[what, patch] : cases) {
        SCOPED_TRACE(what);
        // A fresh image for each case keeps patches from adding up.
        PatchedImage image;
        ASSERT_GT(image.resources(), 0);
        patch(image);
        EXPECT_FALSE(image.readsVersion());
    }
}

} // namespace
} // namespace relayon::platform
