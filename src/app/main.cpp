#include "ProgramVersion.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(u"--version"_s)) {
        out << relayon::kProgramName << ' ' << relayon::kProgramVersion << '\n';
        return 0;
    }
    out << "Usage: relayon [options] [task file]\n"
           "Publishes one release of a product as a copy task (.rlt) describes it.\n"
           "\n"
           "  --help       show this text\n"
           "  --version    show the program version\n";
    return 0;
}
