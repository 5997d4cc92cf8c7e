#include "sftp/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace relayon::sftp {
namespace {

QString BaseFolder()
{
    // Unix socket paths are short (108 bytes); both of these are.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

} // namespace

TPrivateFolder::TPrivateFolder()
{
    QByteArray name = QFile::encodeName(BaseFolder() + u"/relayon-ssh-XXXXXX"_s);
    // mkdtemp makes it 0700 and fails rather than use what is there.
    if (::mkdtemp(name.data()) == nullptr) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_path = QFile::decodeName(name);
}

TPrivateFolder::~TPrivateFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}

} // namespace relayon::sftp
