/*
 * Reads permission bits without following links, and holds the process-wide umask at a chosen
 * value until a scope ends.
 */
#include "testsupport/FileModes.h"

#include <QFile>

#include <sys/stat.h>

namespace relayon::test {

int ModeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

ScopedUmask::ScopedUmask(mode_t mask)
    : m_previous(::umask(mask))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(m_previous);
}

} // namespace relayon::test
