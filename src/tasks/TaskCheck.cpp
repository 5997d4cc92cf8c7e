#include "tasks/TaskCheck.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"
#include "tasks/CopyTask.h"
#include "tasks/IniFile.h"
#include "tasks/ServerSchema.h"
#include "tasks/TaskFile.h"
#include "tasks/TaskKeys.h"
#include "tasks/TaskPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

struct TScannedKey {
    QString name;
    QString value;
    int line = 0;
};

// A section as the reader merges it: a repeated [name] adds to the first.
struct TScannedSection {
    QString name;
    int line = 0;
    std::vector<TScannedKey> keys;
    QHash<QString, size_t> keyIndex; // case-folded name -> position

    const TScannedKey *find(QStringView key) const
    {
        const auto it = keyIndex.constFind(key.toString().toCaseFolded());
        return it == keyIndex.cend() ? nullptr : &keys[*it];
    }
    void add(TScannedKey key)
    {
        keyIndex.insert(key.name.toCaseFolded(), keys.size());
        keys.push_back(std::move(key));
    }
    QString value(QStringView key) const
    {
        const TScannedKey *k = find(key);
        return k ? k->value : QString();
    }
};

// What a section is to the reader. A list section of another spelling
// ("Ftp1" for "Ftp001") is none of the list's: the reader skips it.
struct TSectionRole {
    std::optional<TTaskSection> kind;
    qint32 index = -1;
    QString canonicalName; // set for a list section spelled otherwise
};

TSectionRole roleOf(const QString &name)
{
    if (name.compare(u"Unicode"_s, Qt::CaseInsensitive) == 0)
        return {TTaskSection::Unicode, -1, {}};
    if (name.compare(u"Global"_s, Qt::CaseInsensitive) == 0)
        return {TTaskSection::Global, -1, {}};
    for (const TTaskList &list : TaskLists()) {
        const QStringView rest = QStringView(name).sliced(std::min(name.size(), list.prefix.size()));
        if (!name.startsWith(list.prefix, Qt::CaseInsensitive) || rest.isEmpty()
            || !std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const qint32 index = rest.toInt(&ok);
        const QString canonical = ListSectionName(list.prefix.toString(), index);
        if (ok && canonical.compare(name, Qt::CaseInsensitive) == 0)
            return {list.section, index, {}};
        return {std::nullopt, -1, ok ? canonical : QString()};
    }
    return {};
}

struct TServerSection {
    qint32 index = 0;
    QString name;
    int line = 0;
};

class TTaskChecker {
public:
    TTaskChecker(const QString &text, const QString &taskDir) : m_taskDir(taskDir), m_ini(TIniFile::fromText(text))
    {
        LoadTaskFromIni(m_task, m_ini, taskDir);
        scan(text);
    }

    std::vector<TTaskProblem> run()
    {
        for (const TScannedSection &s : m_sections)
            checkSection(s);
        for (const TTaskList &list : TaskLists())
            checkCount(list);
        checkGlobalFiles();
        std::stable_sort(m_problems.begin(), m_problems.end(),
                         [](const TTaskProblem &a, const TTaskProblem &b) { return a.line < b.line; });
        return std::move(m_problems);
    }

private:
    void problem(int line, const QString &text, bool stopsRun = false) { m_problems.push_back({line, text, stopsRun}); }

    void scan(const QString &text)
    {
        TScannedSection *current = nullptr;
        int number = 0;
        for (const QStringView raw : QStringView(text).split(u'\n')) {
            ++number;
            const TIniLine line = ParseIniLine(raw);
            if (line.kind == TIniLine::Section)
                current = &sectionForWrite(line.name.toString(), number);
            else if (line.kind == TIniLine::Stray)
                problem(number, tx("This line is neither a [section] nor a key=value entry; it is ignored."));
            else if (line.kind == TIniLine::Entry)
                addKey(current, line, number);
        }
    }

    TScannedSection &sectionForWrite(const QString &name, int line)
    {
        const QString folded = name.toCaseFolded();
        if (const auto it = m_index.constFind(folded); it != m_index.cend())
            return m_sections[*it];
        m_index.insert(folded, m_sections.size());
        return m_sections.emplace_back(TScannedSection{name, line, {}, {}});
    }

    void addKey(TScannedSection *section, const TIniLine &line, int number)
    {
        const QString key = line.name.toString();
        if (!section) {
            problem(number, SafeFormat(tx("%s comes before the first section; it is ignored."), {key}));
            return;
        }
        if (const TScannedKey *first = section->find(key)) {
            problem(number,
                    SafeFormat(tx("%s repeats the key of line %d; the value there is used."), {key, first->line}));
            return;
        }
        section->add({key, line.value.toString(), number});
    }

    // As the load counts a list.
    qint32 countOf(const TTaskList &list) const
    {
        return std::max(0, m_ini.readInteger(u"Global"_s, list.countKey.toString(), 0));
    }

    void checkSection(const TScannedSection &s)
    {
        const TSectionRole role = roleOf(s.name);
        if (!role.kind) {
            if (role.canonicalName.isEmpty())
                problem(s.line, SafeFormat(tx("Unknown section [%s]."), {s.name}));
            else
                problem(s.line, SafeFormat(tx("[%s] is not read: a list's sections are numbered with three digits, "
                                              "as [%s]."),
                                           {s.name, role.canonicalName}));
            return;
        }
        if (const TTaskList *list = TaskListOf(*role.kind); list && role.index >= countOf(*list)) {
            problem(s.line, SafeFormat(tx("[%s] lies beyond %s=%d; it is ignored."),
                                       {s.name, list->countKey.toString(), countOf(*list)}));
            return;
        }
        for (const TScannedKey &key : s.keys)
            checkKey(*role.kind, s, key);
        checkEntry(*role.kind, s, role.index);
    }

    void checkKey(TTaskSection kind, const TScannedSection &s, const TScannedKey &key)
    {
        const TTaskKey *known = FindTaskKey(kind, key.name);
        if (!known) {
            problem(key.line, SafeFormat(tx("Unknown key %s in [%s]."), {key.name, s.name}));
            return;
        }
        if (known->value == TTaskValue::Protocol && isUnknownProtocol(key.value)) {
            // Read as FTP, the server's password and files would go to a
            // server that speaks another protocol.
            problem(key.line,
                    SafeFormat(tx("%s=%s is not one of %s: no run can publish to this server."),
                               {key.name, key.value, ProtocolName(TServerProtocol::Ftp) + u", "_s
                                                         + ProtocolName(TServerProtocol::Sftp)}),
                    true);
            return;
        }
        if (const std::optional<QString> text = TaskValueProblem(*known, key.value))
            problem(key.line, *text, known->numberStopsRun && !TIniFile::parseInteger(key.value));
    }

    // An empty value is read as no value: an FTP server.
    static bool isUnknownProtocol(const QString &value)
    {
        return !value.isEmpty()
               && value.compare(ProtocolName(ProtocolFromName(value)), Qt::CaseInsensitive) != 0;
    }

    void checkEntry(TTaskSection kind, const TScannedSection &s, qint32 index)
    {
        switch (kind) {
        case TTaskSection::Ftp:
            return checkServer(s, index);
        case TTaskSection::Files:
            if (ignoredWithout(s, u"Name"_s))
                return;
            return checkFile(s, u"Name"_s, ResolveTaskRelative(m_taskDir, s.value(u"Name")));
        case TTaskSection::Directory:
            ignoredWithout(s, u"Name"_s);
            return;
        case TTaskSection::FtpTarget:
            checkReference(s);
            return;
        case TTaskSection::WwwTarget:
            if (checkReference(s))
                checkFile(s, u"Template"_s, ResolveTaskRelative(m_taskDir, s.value(u"Template")));
            return;
        case TTaskSection::Unicode:
        case TTaskSection::Global:
            return;
        }
    }

    // True when `key` is empty or absent, which makes the load drop the entry.
    bool ignoredWithout(const TScannedSection &s, const QString &key)
    {
        if (!s.value(key).isEmpty())
            return false;
        problem(s.line, SafeFormat(tx("[%s] has no %s; it is ignored."), {s.name, key}));
        return true;
    }

    void checkServer(const TScannedSection &s, qint32 index)
    {
        const TServerProtocol protocol = ProtocolFromName(s.value(u"Protocol"));
        const bool sftp = protocol == TServerProtocol::Sftp;
        for (const QString &key : {u"Host"_s, u"Username"_s}) {
            if (s.value(key).isEmpty() && (key == u"Host"_s || !sftp)) {
                problem(s.line, SafeFormat(tx("[%s] has no %s; the server is ignored."), {s.name, key}));
                return;
            }
        }
        noteServerId(TIniFile::parseInteger(s.value(u"ID")).value_or(index), {index, s.name, s.line});
        // An FTP server's SSH keys are not read: its key file is none of the run's.
        if (FieldUsedBy(TServerField::KeyFile, protocol) && SshAuthFromName(s.value(u"SshAuth")) == TSshAuth::KeyFile)
            checkFile(s, u"KeyFile"_s, keyFilePath(s.value(u"KeyFile")));
    }

    // Targets reach the first server of an ID in the order of the indexes,
    // which need not be the order in the file.
    void noteServerId(qint32 id, const TServerSection &server)
    {
        const auto [it, isNew] = m_serverIds.try_emplace(id, server);
        if (isNew)
            return;
        const bool earlier = server.index < it->second.index;
        const TServerSection &reached = earlier ? server : it->second;
        const TServerSection &unreached = earlier ? it->second : server;
        problem(unreached.line, SafeFormat(tx("[%s] has the ID %d of [%s]; targets reach only that one."),
                                           {unreached.name, id, reached.name}));
        it->second = reached;
    }

    static QString keyFilePath(const QString &stored)
    {
        const QString path = PathFromTaskFile(stored);
        return path.startsWith(u"~/"_s) ? QDir::homePath() + path.mid(1) : path;
    }

    // False when the load drops the entry.
    bool checkReference(const TScannedSection &s)
    {
        const TScannedKey *key = s.find(u"FtpConnection");
        if (!key)
            return !ignoredWithout(s, u"FtpConnection"_s);
        const std::optional<qint32> id = TIniFile::parseInteger(key->value);
        if (!id)
            return false; // reported as no number, which stops a run
        if (*id < 0) {
            problem(key->line,
                    SafeFormat(tx("[%s] names no server (FtpConnection=%d); it is ignored."), {s.name, *id}));
            return false;
        }
        if (!m_task.resolveServer(*id))
            problem(key->line, SafeFormat(tx("FtpConnection=%d names no server of the task (servers: %s)."),
                                          {*id, serverIds()}),
                    true);
        return true;
    }

    QString serverIds() const
    {
        QStringList ids;
        for (const TFtpSettings &server : m_task.FtpServers)
            ids << QString::number(server.ID);
        return ids.isEmpty() ? tx("none") : ids.join(u", "_s);
    }

    // A file the run reads; `path` as the run will take it.
    void checkFile(const TScannedSection &s, const QString &key, const QString &path)
    {
        const TScannedKey *k = s.find(key);
        const int line = k ? k->line : s.line;
        if (path.isEmpty())
            problem(line, SafeFormat(tx("%s in [%s] is empty: the run needs this file."), {key, s.name}));
        else if (const QString full = QFileInfo(path).absoluteFilePath(); !QFileInfo(full).isFile())
            problem(line, SafeFormat(tx("%s in [%s]: no such file: %s"), {key, s.name, full}));
    }

    void checkGlobalFiles()
    {
        const auto it = m_index.constFind(u"global"_s);
        const TScannedSection global = it == m_index.cend() ? TScannedSection{u"Global"_s, 0, {}, {}} : m_sections[*it];
        checkFile(global, u"VersionFile"_s, m_task.VersionFile);
        checkFile(global, u"SetupFile"_s, m_task.SetupFile);
    }

    // A count above the sections there are leaves the rest empty: said
    // once, at the first section missing.
    void checkCount(const TTaskList &list)
    {
        const qint32 count = countOf(list);
        std::vector<qint32> present;
        for (const TScannedSection &s : m_sections)
            if (const TSectionRole role = roleOf(s.name); role.kind == list.section && role.index < count)
                present.push_back(role.index);
        std::sort(present.begin(), present.end());
        qint32 missing = 0;
        while (size_t(missing) < present.size() && present[size_t(missing)] == missing)
            ++missing;
        if (missing >= count)
            return;
        const auto global = m_index.constFind(u"global"_s);
        const TScannedKey *key = global == m_index.cend() ? nullptr : m_sections[*global].find(list.countKey);
        problem(key ? key->line : 0, SafeFormat(tx("%s=%d, but there is no section [%s]."),
                                                {list.countKey.toString(), count,
                                                 ListSectionName(list.prefix.toString(), missing)}));
    }

    QString m_taskDir;
    TIniFile m_ini;
    CopyTask m_task; // as a load reads the text
    std::vector<TScannedSection> m_sections;
    QHash<QString, size_t> m_index; // case-folded name -> position
    std::map<qint32, TServerSection> m_serverIds;
    std::vector<TTaskProblem> m_problems;
};

} // namespace

std::vector<TTaskProblem> CheckTaskText(const QString &text, const QString &taskDir)
{
    return TTaskChecker(text, taskDir).run();
}

std::optional<std::vector<TTaskProblem>> CheckTaskFile(const QString &path, QString *error)
{
    const std::optional<QString> text = ReadIniText(path, error);
    if (!text)
        return std::nullopt;
    return CheckTaskText(*text, QFileInfo(path).absolutePath());
}

QString TaskProblemLine(const QString &fileName, const TTaskProblem &problem)
{
    const QString place = problem.line > 0 ? fileName + u':' + QString::number(problem.line) : fileName;
    return place + u": "_s + problem.text;
}

std::vector<TTaskProblem> ProblemsThatStopRun(const std::vector<TTaskProblem> &problems)
{
    std::vector<TTaskProblem> stops;
    std::copy_if(problems.begin(), problems.end(), std::back_inserter(stops),
                 [](const TTaskProblem &p) { return p.stopsRun; });
    return stops;
}

} // namespace relayon
