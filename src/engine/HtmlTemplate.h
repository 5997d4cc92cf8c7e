#pragma once

#include "engine/RunReporter.h"
#include "html/HtmlRelease.h"

#include <QString>

namespace relayon {

// Turns a template into its page, which lies beside it under the same name
// with the extension "html", and returns the page's full path. Empty when
// no page was made: the template is missing, is itself named ".html", or
// holds bytes that are not text in its encoding (error status lines; the
// run goes on with the next page). In a real run (`copyFiles`) the template
// is then replaced by its updated text: "<template>.tmp" is written and
// renamed over it, so a failure leaves the old template. A simulation
// leaves the ".tmp" file beside the untouched template, or, given a
// `previewFolder`, writes the page and the ".tmp" file there and nothing
// beside the template.
// Raises EInOutError when the template cannot be read or the page or the
// ".tmp" file cannot be written.
QString ProcessHtmlTemplate(TRunReporter &reporter, const QString &templateFile, const THtmlRelease &release,
                            bool copyFiles, const QString &previewFolder = {});

} // namespace relayon
