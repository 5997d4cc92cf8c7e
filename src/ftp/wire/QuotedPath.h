#pragma once

#include <QString>
#include <QStringView>

namespace relayon::ftp {

// The path a 257 reply names (to PWD, and to MKD on most servers):
// `257 "/a ""b"" c" is current directory` names /a "b" c.
struct TQuotedPath {
    QString path;        // between the first quote and its closing quote; a
                         // doubled quote stands for one
    bool quoted = false; // the line has an opening quote
    bool closed = false; // ... and its closing quote
};

// Without an opening quote the path is empty; without a closing quote it
// runs to the end of the line.
TQuotedPath ParseQuotedPath(QStringView line);

} // namespace relayon::ftp
