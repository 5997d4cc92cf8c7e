/*
 * Extracts a quoted path in one pass from the first quote, folding doubled quotes on the way.
 */
#include "ftp/wire/QuotedPath.h"

namespace relayon::ftp {

TQuotedPath ParseQuotedPath(QStringView line)
{
    TQuotedPath result;
    const qsizetype open = line.indexOf(u'"');
    if (open < 0)
        return result;
    result.quoted = true;
    result.path.reserve(line.size() - open - 1);
    for (qsizetype i = open + 1; i < line.size(); ++i) {
        if (line[i] != u'"') {
            result.path += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == u'"') {
            result.path += u'"';
            // Skips the second quote of the pair, or it would be taken for the closing one.
            ++i;
        } else {
            result.closed = true;
            break;
        }
    }
    return result;
}

} // namespace relayon::ftp
