#include "engine/HtmlTemplate.h"

#include "base/ErrorCodes.h"
#include "base/FileNames.h"
#include "base/FileWriting.h"
#include "base/InOutError.h"
#include "base/SafeFormat.h"
#include "html/TemplateFilter.h"
#include "html/TemplateText.h"
#include "platform/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace relayon {
namespace {

QByteArray readTemplate(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(SafeFormat(tx("Cannot open file \"%s\". %s"), {fileName, file.errorString()}));
    QByteArray bytes = file.readAll();
    // readAll() returns what it got even after an error, so the error is asked for afterwards.
    // Without this a cut-off text could be filtered and then replace the whole template.
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(SafeFormat(tx("Error reading from \"%s\". %s"), {fileName, file.errorString()}));
    return bytes;
}

// Replaces the file at once, so a page being uploaded or served is never
// half written.
void writeFile(const QString &fileName, const QByteArray &bytes, std::optional<mode_t> mode = std::nullopt)
{
    if (const int code = ReplaceFile(fileName, bytes, mode))
        throw EInOutError(SafeFormat(tx("Cannot create file \"%s\". %s"), {fileName, SystemErrorText(code)}));
}

std::optional<mode_t> templateMode(const QString &templateFile)
{
    struct stat st {};
    if (::stat(QFile::encodeName(templateFile).constData(), &st) != 0)
        return std::nullopt;
    return mode_t(st.st_mode & 07777);
}

// rename() replaces the template in one step; the update was made with the
// template's mode.
void replaceTemplate(TRunReporter &reporter, const QString &updated, const QString &templateFile)
{
    if (std::rename(QFile::encodeName(updated).constData(), QFile::encodeName(templateFile).constData()) == 0) {
        FlushFolderOf(templateFile);
        return;
    }
    const int code = errno;
    reporter.reportErrorStatus(u"==> "_s
                               + SafeFormat(tx("Cannot replace \"%s\". %s"), {templateFile, SystemErrorText(code)}));
}

// The checks before a template is read; false when no page can be made.
bool acceptTemplate(TRunReporter &reporter, const QString &templateFile, const QString &page)
{
    if (!QFileInfo(templateFile).isFile()) {
        reporter.reportErrorStatus(u"==> "_s + tx("File not found:") + u' ' + templateFile);
        return false;
    }
    // A template "index.html" gives the page "index.html" in the same folder. Both paths derive
    // from one absolute path, so comparing the strings is enough.
    if (page == templateFile) {
        reporter.reportErrorStatus(u"==> "_s + tx("The page would overwrite its template:") + u' ' + templateFile);
        return false;
    }
    return true;
}

} // namespace

QString ProcessHtmlTemplate(TRunReporter &reporter, const QString &templateFile, const THtmlRelease &release,
                            bool copyFiles, const QString &previewFolder)
{
    const QString source = templateFile.isEmpty() ? QString() : QFileInfo(templateFile).absoluteFilePath();
    const QString besideTemplate = NewExt(source, u"html"_s);
    reporter.reportAction(SafeFormat(tx("Processing HTML page: %s"), {QFileInfo(besideTemplate).fileName()}));
    if (!acceptTemplate(reporter, source, besideTemplate))
        return {};
    const bool preview = !copyFiles && !previewFolder.isEmpty();
    const QString page = preview ? QDir(previewFolder).filePath(QFileInfo(besideTemplate).fileName()) : besideTemplate;
    const QString updated =
        preview ? QDir(previewFolder).filePath(QFileInfo(source).fileName() + u".tmp"_s) : source + u".tmp"_s;

    const std::optional<html::TTemplateText> text = html::DecodeTemplateText(readTemplate(source));
    if (!text) {
        reporter.reportErrorStatus(u"==> "_s + tx("Not a text in its encoding, left unchanged:") + u' ' + source);
        return {};
    }
    const html::TFilteredTemplate result = html::FilterTemplate(text->lines, release);
    writeFile(page, html::EncodeTemplateText(result.page, text->encoding));
    // The update's name is ours while in transit: what stands there (a
    // killed run's update, a link) goes, a link itself, never what it names.
    // The mode is the update's from the start: set afterwards by name, it
    // would follow a link put in the update's place meanwhile.
    ::unlink(QFile::encodeName(updated).constData());
    writeFile(updated, html::EncodeTemplateText(result.updatedTemplate, text->encoding),
              templateMode(source));
    if (copyFiles)
        replaceTemplate(reporter, updated, source);
    return page;
}

} // namespace relayon
