#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>

namespace relayon {

// True for "NAME=value" entries (or bare names) whose value is a secret
// the program takes from its environment: server passwords and key
// passphrases, the gpg passphrase, the cipher key and mask. They are the program's
// own and never reach a child: gpg's agent or ssh would keep them readable
// in /proc/<pid>/environ for as long as they live.
bool IsOwnSecretVariable(QByteArrayView entry);

// This process's environment without those secrets, for a child.
QProcessEnvironment ChildProcessEnvironment();
QList<QByteArray> ChildEnvironmentEntries();

} // namespace relayon
