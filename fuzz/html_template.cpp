// Page templates are text files of the user's: decoding, the line filter
// with its variable blocks and placeholders, and encoding must take any
// bytes. A template that decodes must encode again.

#include "FuzzInput.h"

#include "html/TemplateFilter.h"
#include "html/TemplateText.h"

using namespace Qt::Literals::StringLiterals;
using namespace relayon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<html::TTemplateText> text = html::DecodeTemplateText(fuzz::bytesOf(data, size));
    if (!text)
        return 0;
    const THtmlRelease release{u"myapp"_s, u"4.7.3"_s, u"/nonexistent/MyAppSetup-4.7.0003.exe"_s,
                               u"d41d8cd98f00b204e9800998ecf8427e"_s,
                               u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s};
    html::TTemplateContext context;
    context.today = [] { return QDate(2024, 2, 29); };
    context.locale = QLocale::c();
    const html::TFilteredTemplate result = html::FilterTemplate(text->lines, release, context);
    fuzz::require(result.updatedTemplate.size() == text->lines.size());
    fuzz::require(result.page.size() <= text->lines.size());
    html::EncodeTemplateText(result.page, text->encoding);
    const QByteArray updated = html::EncodeTemplateText(result.updatedTemplate, text->encoding);
    // The rewritten template is read again by the next run.
    fuzz::require(html::DecodeTemplateText(updated).has_value());
    return 0;
}
