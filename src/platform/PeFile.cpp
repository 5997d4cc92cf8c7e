/*
 * Reads the headers of a PE file to find its sections and resource directory, then goes down the
 * resource tree to the bytes of the version block. readImage has to come first: the PeImage it
 * returns is what turns each later address into a file offset. All reads share one FileRanges over
 * the open file, and bytes are copied out before LittleEndianView picks fields from them. Any
 * range outside the file or its section yields an empty optional, which every step passes on, so a
 * damaged file ends the walk early.
 */
#include "platform/PeFile.h"

#include "platform/LittleEndian.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace relayon::platform {
namespace {

constexpr quint16 kDosMagic = 0x5A4D; // "MZ"
constexpr qint64 kDosHeaderSize = 64;
constexpr qint64 kPeHeaderOffsetField = 0x3C; // e_lfanew
constexpr quint32 kPeSignature = 0x00004550;  // "PE\0\0"
constexpr qint64 kSignatureAndCoffSize = 24;
constexpr qint64 kSectionCountField = 6;
constexpr qint64 kOptionalHeaderSizeField = 20;
constexpr quint16 kOptionalMagic32 = 0x10B;
constexpr quint16 kOptionalMagic64 = 0x20B;
constexpr quint32 kResourceDirectoryIndex = 2;
constexpr qint64 kDataDirectorySize = 8;
constexpr qint64 kSectionHeaderSize = 40;
constexpr qint64 kResourceDirectorySize = 16;
constexpr qint64 kResourceEntrySize = 8;
constexpr qint64 kResourceDataEntrySize = 16;
constexpr quint32 kRtVersion = 16;
constexpr quint32 kHighBit = 0x80000000u;
constexpr qint64 kMaxVersionBlock = 0xFFFF;

// Ranges of an open file; a range reaching past the end gives nothing.
class FileRanges {
public:
    explicit FileRanges(QFile &file) : m_file(file), m_size(file.size()) {}

    // Returns exactly `length` bytes or nothing, so callers can take fields at fixed places in the
    // result without checking its size again.
    std::optional<QByteArray> read(qint64 offset, qint64 length)
    {
        // The room left is found by subtraction, as offset + length could overflow. With a size of
        // 100 and an offset of 90, a length of 10 passes and 11 does not.
        if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset)
            return std::nullopt;
        if (!m_file.seek(offset))
            return std::nullopt;
        QByteArray bytes = m_file.read(length);
        // The size was taken once in the constructor; a file that has shrunk since then, or a read
        // error, shows up here as a short read.
        if (bytes.size() != length)
            return std::nullopt;
        return bytes;
    }

private:
    // Held by reference: the file must be open before the first read and must outlive this object.
    QFile &m_file;
    qint64 m_size;
};

struct Section {
    quint32 virtualAddress = 0;
    quint32 virtualSize = 0;
    quint32 rawSize = 0;
    quint32 rawOffset = 0;
};

struct DataDirectory {
    quint32 rva = 0;
    // Tested only for zero; reads are bounded by the file data of the section instead.
    quint32 size = 0;
};

// What the headers say about where the resources lie.
struct PeImage {
    DataDirectory resources;
    std::vector<Section> sections;

    // The file offset of `length` bytes at `rva`, when they lie in the file
    // data of one section. Memory a section has beyond its file data is not
    // in the file, so it counts as outside.
    std::optional<qint64> fileOffset(quint64 rva, qint64 length) const
    {
        for (const Section &s : sections) {
            // A virtual size of zero falls back to the raw size, otherwise such a section would
            // hold no address at all.
            const quint64 span = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
            // The lower bound is tested first, because the unsigned subtraction would wrap for an
            // address before the section.
            if (rva < s.virtualAddress || rva - s.virtualAddress >= span)
                continue;
            const quint64 inSection = rva - s.virtualAddress;
            // The first section that holds the address decides, and later ones are not tried. Take
            // a section at address 0x1000 with 0x200 raw bytes at file offset 0x400: 16 bytes at
            // 0x1010 start 0x10 into it and give 0x410, while 16 bytes at 0x11F8 would end at
            // 0x208 and give nothing.
            if (length < 0 || inSection + quint64(length) > s.rawSize)
                return std::nullopt;
            return qint64(s.rawOffset) + qint64(inSection);
        }
        return std::nullopt;
    }

    std::optional<QByteArray> read(FileRanges &file, quint64 rva, qint64 length) const
    {
        const std::optional<qint64> offset = fileOffset(rva, length);
        return offset ? file.read(*offset, length) : std::nullopt;
    }
};

// Finds the resource entry in the optional header. The 64-bit layout has the entry count and the
// directory table 16 bytes further on than the 32-bit one, so the magic has to be read first.
std::optional<DataDirectory> resourceDirectory(const LittleEndianView &optionalHeader)
{
    const std::optional<quint16> magic = optionalHeader.u16(0);
    qint64 countField = 0;
    qint64 directories = 0;
    if (magic == kOptionalMagic32) {
        countField = 92;
        directories = 96;
    } else if (magic == kOptionalMagic64) {
        countField = 108;
        directories = 112;
    } else {
        // An empty optional equals neither constant, so a header too short to hold the magic also
        // ends here.
        return std::nullopt;
    }
    const std::optional<quint32> count = optionalHeader.u32(countField);
    // The index counts from zero, so the header must declare at least three entries; with fewer,
    // the bytes at the computed place are not a directory entry.
    if (!count || *count <= kResourceDirectoryIndex)
        return std::nullopt;
    // In a 32-bit header this is 96 + 2 * 8 = 112, in a 64-bit one 112 + 2 * 8 = 128.
    const qint64 entry = directories + kResourceDirectoryIndex * kDataDirectorySize;
    const std::optional<quint32> rva = optionalHeader.u32(entry);
    const std::optional<quint32> size = optionalHeader.u32(entry + 4);
    if (!rva || !size || *rva == 0 || *size == 0)
        return std::nullopt;
    return DataDirectory{*rva, *size};
}

std::vector<Section> parseSections(const LittleEndianView &table, qint64 count)
{
    std::vector<Section> sections;
    sections.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        // The file has the virtual size at 8 and the address at 12, but Section begins with the
        // address. The initializer follows the order of the struct's members, so the two must
        // change together.
        const qint64 at = i * kSectionHeaderSize;
        // The caller read the whole table, so every field is there.
        sections.push_back(Section{table.u32(at + 12).value_or(0), table.u32(at + 8).value_or(0),
                                   table.u32(at + 16).value_or(0), table.u32(at + 20).value_or(0)});
    }
    return sections;
}

std::optional<PeImage> readImage(FileRanges &file)
{
    const std::optional<QByteArray> dos = file.read(0, kDosHeaderSize);
    if (!dos || LittleEndianView(*dos).u16(0) != kDosMagic)
        return std::nullopt;
    // Widened from 32 to 64 bits, so the sums below cannot wrap even with the largest value a
    // damaged file can hold.
    const qint64 peOffset = LittleEndianView(*dos).u32(kPeHeaderOffsetField).value_or(0);

    const std::optional<QByteArray> coff = file.read(peOffset, kSignatureAndCoffSize);
    if (!coff)
        return std::nullopt;
    const LittleEndianView coffView(*coff);
    if (coffView.u32(0) != kPeSignature)
        return std::nullopt;
    const qint64 sectionCount = coffView.u16(kSectionCountField).value_or(0);
    // The section table starts where the optional header ends, so its place depends on this stored
    // size and not on the 32- or 64-bit layout.
    const qint64 optionalSize = coffView.u16(kOptionalHeaderSizeField).value_or(0);

    const qint64 optionalOffset = peOffset + kSignatureAndCoffSize;
    const std::optional<QByteArray> optional = file.read(optionalOffset, optionalSize);
    if (!optional)
        return std::nullopt;
    const std::optional<DataDirectory> resources = resourceDirectory(LittleEndianView(*optional));
    if (!resources)
        return std::nullopt;

    // With the PE header at 128 and an optional header of 240 bytes, the table starts at 128 + 24
    // + 240 = 392; five sections then take 200 bytes.
    const std::optional<QByteArray> table =
        file.read(optionalOffset + optionalSize, sectionCount * kSectionHeaderSize);
    if (!table)
        return std::nullopt;
    return PeImage{*resources, parseSections(LittleEndianView(*table), sectionCount)};
}

// The high bit of `target` tells a subdirectory from a data entry, and the other 31 bits are an
// offset from the start of the resource data. 0x80000018 is thus a directory at 0x18.
struct DirectoryEntry {
    quint32 name = 0;
    quint32 target = 0;

    bool isDirectory() const { return (target & kHighBit) != 0; }
    quint32 offset() const { return target & ~kHighBit; }
};

// The entries of the resource directory `offset` bytes into the resource
// data. Offsets are taken from the file, so a damaged one may point back at
// a directory already visited; the walk below goes down a fixed number of
// levels and never follows more than one entry per level, so that ends too.
std::optional<std::vector<DirectoryEntry>> readDirectory(FileRanges &file, const PeImage &image,
                                                         quint32 offset)
{
    const quint64 rva = quint64(image.resources.rva) + offset;
    const std::optional<QByteArray> header = image.read(file, rva, kResourceDirectorySize);
    if (!header)
        return std::nullopt;
    const LittleEndianView headerView(*header);
    // Named and numbered entries are counted apart but stored in one table. Both counts are
    // 16-bit, so the table read below stays under 1 MiB whatever the file says.
    const qint64 count = qint64(headerView.u16(12).value_or(0)) + headerView.u16(14).value_or(0);
    const std::optional<QByteArray> table =
        image.read(file, rva + kResourceDirectorySize, count * kResourceEntrySize);
    if (!table)
        return std::nullopt;
    const LittleEndianView tableView(*table);
    std::vector<DirectoryEntry> entries;
    entries.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 at = i * kResourceEntrySize;
        entries.push_back({tableView.u32(at).value_or(0), tableView.u32(at + 4).value_or(0)});
    }
    return entries;
}

// Matches the numeric type only, and passes over an entry that points straight at data, since the
// next level has to be a directory.
std::optional<quint32> versionTypeDirectory(const std::vector<DirectoryEntry> &types)
{
    const auto it = std::find_if(types.begin(), types.end(), [](const DirectoryEntry &e) {
        return e.name == kRtVersion && e.isDirectory();
    });
    if (it == types.end())
        return std::nullopt;
    return it->offset();
}

// Offset of the first entry's target, when it is a directory (or not).
std::optional<quint32> firstEntry(const std::vector<DirectoryEntry> &entries, bool directory)
{
    if (entries.empty() || entries.front().isDirectory() != directory)
        return std::nullopt;
    return entries.front().offset();
}

// The tree has three levels: type, name, language. Each step runs only if the one before gave a
// result, so `data` is set only when the whole path exists and ends in a data entry.
std::optional<QByteArray> readVersionBlock(FileRanges &file, const PeImage &image)
{
    const auto types = readDirectory(file, image, 0);
    const std::optional<quint32> typeDir = types ? versionTypeDirectory(*types) : std::nullopt;
    const auto names = typeDir ? readDirectory(file, image, *typeDir) : std::nullopt;
    const std::optional<quint32> nameDir = names ? firstEntry(*names, true) : std::nullopt;
    const auto languages = nameDir ? readDirectory(file, image, *nameDir) : std::nullopt;
    const std::optional<quint32> data = languages ? firstEntry(*languages, false) : std::nullopt;
    if (!data)
        return std::nullopt;

    // The data entry itself lies at an offset from the resource data, but the address stored in it
    // is already a full RVA; adding the resource base to `blockRva` would point to the wrong
    // place.
    const quint64 dataRva = quint64(image.resources.rva) + *data;
    const std::optional<QByteArray> entry = image.read(file, dataRva, kResourceDataEntrySize);
    if (!entry)
        return std::nullopt;
    const LittleEndianView entryView(*entry);
    const quint32 blockRva = entryView.u32(0).value_or(0);
    // A longer block is cut to 65535 bytes, not refused.
    const qint64 blockSize = std::min<qint64>(entryView.u32(4).value_or(0), kMaxVersionBlock);
    if (blockSize == 0)
        return std::nullopt;
    return image.read(file, blockRva, blockSize);
}

} // namespace

std::optional<QByteArray> ReadPeVersionBlock(const QString &fileName)
{
    // A FIFO or a device would block or never end; only regular files are
    // executables.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return std::nullopt;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileRanges ranges(file);
    const std::optional<PeImage> image = readImage(ranges);
    return image ? readVersionBlock(ranges, *image) : std::nullopt;
}

} // namespace relayon::platform
