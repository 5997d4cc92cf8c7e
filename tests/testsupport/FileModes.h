#pragma once

#include <QString>

#include <sys/types.h>

namespace relayon::test {

// The permission bits of a file or folder, the entry itself rather than
// where a link leads; -1 when there is none.
int ModeOf(const QString &path);

// The usual umask (022) for a scope, so that the modes a test sees do not
// depend on the one its runner was started with.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    mode_t m_previous;
};

} // namespace relayon::test
