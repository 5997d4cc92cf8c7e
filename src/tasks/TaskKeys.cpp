#include "tasks/TaskKeys.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/FtpSettings.h"
#include "tasks/IniFile.h"
#include "tasks/ServerSchema.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

using S = TTaskSection;
using V = TTaskValue;

constexpr qint32 kMaxCount = INT32_MAX;

constexpr std::array kLists{
    TTaskList{S::Ftp, u"Ftp", u"FtpCount"},
    TTaskList{S::Files, u"Files", u"FileCount"},
    TTaskList{S::Directory, u"Directory", u"DirCount"},
    TTaskList{S::FtpTarget, u"FtpTarget", u"FtpTargetCount"},
    TTaskList{S::WwwTarget, u"WWWTarget", u"WWWTargetCount"},
};

// Every key a load reads, with the values it takes as written; a server's
// keys are those of its settings table.
constexpr std::array kKeys{
    TTaskKey{S::Global, u"VersionFile", V::File},
    TTaskKey{S::Global, u"SetupFile", V::File},
    TTaskKey{S::Global, u"Prefix"},
    TTaskKey{S::Global, u"VersionInfoFile"},
    TTaskKey{S::Global, u"ReportFile"},
    TTaskKey{S::Global, u"VersionLevel", V::Number, 1, 4},
    TTaskKey{S::Global, u"KeepVersion", V::Number, 0, 4},
    TTaskKey{S::Global, u"CreateMd5", V::Flag},
    TTaskKey{S::Global, u"CreatePgp", V::Flag},
    TTaskKey{S::Global, u"PgpID"},
    TTaskKey{S::Global, u"CreateChecksumList", V::Flag},
    TTaskKey{S::Global, u"FtpCount", V::Number, 0, kMaxCount},
    TTaskKey{S::Global, u"FileCount", V::Number, 0, kMaxCount},
    TTaskKey{S::Global, u"DirCount", V::Number, 0, kMaxCount},
    TTaskKey{S::Global, u"FtpTargetCount", V::Number, 0, kMaxCount},
    TTaskKey{S::Global, u"WWWTargetCount", V::Number, 0, kMaxCount},

    TTaskKey{S::Files, u"Name", V::File},
    TTaskKey{S::Files, u"Prefix", V::Flag},

    TTaskKey{S::Directory, u"Name"},
    TTaskKey{S::Directory, u"Levelinfo", V::Flag},

    TTaskKey{S::FtpTarget, u"FtpConnection", V::Number, INT32_MIN, INT32_MAX, true},
    TTaskKey{S::FtpTarget, u"Name"},
    TTaskKey{S::FtpTarget, u"Levelinfo", V::Flag},

    TTaskKey{S::WwwTarget, u"Template", V::File},
    TTaskKey{S::WwwTarget, u"FtpConnection", V::Number, INT32_MIN, INT32_MAX, true},
    TTaskKey{S::WwwTarget, u"Name"},
};

std::optional<QString> namedValueProblem(QStringView key, QStringView value, const QStringList &names)
{
    const bool known = std::any_of(names.begin(), names.end(), [value](const QString &name) {
        return value.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (known)
        return std::nullopt;
    return SafeFormat(tx("%s=%s is not one of %s; %s is used."),
                      {key.toString(), value.toString(), names.join(u", "_s), names.front()});
}

std::optional<QString> numberProblem(const TTaskKey &key, QStringView value, qint32 low, qint32 high)
{
    const std::optional<qint32> number = TIniFile::parseInteger(value);
    if (!number)
        return SafeFormat(tx("%s=%s is not a number; it counts as absent."), {key.name.toString(), value.toString()});
    if (*number < low || *number > high)
        return SafeFormat(tx("%s=%s is outside its range, %d to %d."),
                          {key.name.toString(), value.toString(), low, high});
    return std::nullopt;
}

} // namespace

std::span<const TTaskList> TaskLists()
{
    return kLists;
}

const TTaskList *TaskListOf(TTaskSection section)
{
    const auto it =
        std::find_if(kLists.begin(), kLists.end(), [section](const TTaskList &l) { return l.section == section; });
    return it == kLists.end() ? nullptr : &*it;
}

const TTaskKey *FindTaskKey(TTaskSection section, QStringView name)
{
    if (section == S::Ftp) {
        const std::span<const TServerKey> keys = ServerKeys();
        const auto it = std::find_if(keys.begin(), keys.end(), [name](const TServerKey &k) {
            return k.write != TKeyWrite::Never && name.compare(k.check.name, Qt::CaseInsensitive) == 0;
        });
        return it == keys.end() ? nullptr : &it->check;
    }
    const auto it = std::find_if(kKeys.begin(), kKeys.end(), [&](const TTaskKey &k) {
        return k.section == section && name.compare(k.name, Qt::CaseInsensitive) == 0;
    });
    return it == kKeys.end() ? nullptr : &*it;
}

std::optional<QString> TaskValueProblem(const TTaskKey &key, QStringView value)
{
    switch (key.value) {
    case V::Number:
        return numberProblem(key, value, key.low, key.high);
    case V::Flag: {
        // A load takes any number but 0 as on; anything else is a slip.
        const std::optional<qint32> flag = TIniFile::parseInteger(value);
        if (!flag)
            return numberProblem(key, value, 0, 1);
        if (*flag != 0 && *flag != 1)
            return SafeFormat(tx("%s=%s is neither 0 nor 1."), {key.name.toString(), value.toString()});
        return std::nullopt;
    }
    case V::Protocol:
        return namedValueProblem(key.name, value,
                                 {ProtocolName(TServerProtocol::Ftp), ProtocolName(TServerProtocol::Sftp)});
    case V::SshAuth:
        return namedValueProblem(
            key.name, value,
            {SshAuthName(TSshAuth::Password), SshAuthName(TSshAuth::KeyFile), SshAuthName(TSshAuth::Agent)});
    case V::Text:
    case V::File:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace relayon
