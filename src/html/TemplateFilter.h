// html/: turns a page template and the release's values into the page and
// the updated template. May use platform/, base/ and tasks/.

#pragma once

#include "html/HtmlRelease.h"
#include "html/ReleaseVariables.h"

#include <QStringList>

namespace relayon::html {

struct TFilteredTemplate {
    QStringList updatedTemplate; // the template with the new values in its blocks
    QStringList page;            // the body with its placeholders filled
};

// The line filter behind a page: the header (lines before the first
// "<!-- #var" line) stays in the template only; a block up to its "-->"
// line defines the variables and gets the release's values written back;
// the body becomes the page. A "<!-- #var" line in the body opens another
// block.
TFilteredTemplate FilterTemplate(const QStringList &lines, const THtmlRelease &release,
                                 const TTemplateContext &context = {});

} // namespace relayon::html
