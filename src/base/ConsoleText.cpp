#include "base/ConsoleText.h"

#include "base/VisibleText.h"
#include "platform/CodePage.h"

namespace relayon {

void WriteConsoleText(FILE *stream, const QString &text)
{
    const QByteArray bytes = platform::encodeSystem(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void PrintOut(const QString &text)
{
    WriteConsoleText(stdout, VisibleText(text) + u'\n');
}

void PrintError(const QString &text)
{
    WriteConsoleText(stderr, VisibleText(text) + u'\n');
}

} // namespace relayon
