/*
 * Passes a template through once, line by line, and builds the rewritten template and the page
 * side by side. Each line goes to the template, and lines met in the Body position also go to the
 * page. Settings and variables are kept across blocks, so a placeholder sees what the lines above
 * it have defined and nothing from further down.
 */
#include "html/TemplateFilter.h"

#include "html/VariableBlock.h"

using namespace Qt::Literals::StringLiterals;

namespace relayon::html {
namespace {

// Holds references to the release and the context, so both must outlive it.
class TemplateFilter {
public:
    TemplateFilter(const THtmlRelease &release, const TTemplateContext &context)
        : m_release(release), m_context(context)
    {
    }

    void take(const QString &line)
    {
        QStringList &updated = m_result.updatedTemplate;
        // Tested first so that an empty line inside a block is copied; parsed as an assignment, it
        // would come back as a stray "=" line.
        if (line.isEmpty()) {
            updated.append(line);
            if (m_position == Position::Body)
                m_result.page.append(line);
        } else if (line.startsWith(u"<!-- #var"_s, Qt::CaseInsensitive)) {
            // This opens a block from any position, and the rest of the line is not parsed.
            m_position = Position::Block;
            updated.append(line);
        } else if (m_position == Position::Block && line.startsWith(u"-->"_s)) {
            // Elsewhere a line starting with "-->" is ordinary text.
            m_position = Position::Body;
            updated.append(line);
        } else if (m_position == Position::Block) {
            updated.append(assign(line));
        } else {
            updated.append(line);
            if (m_position == Position::Body)
                m_result.page.append(SubstitutePlaceholders(line, m_variables));
        }
    }

    TFilteredTemplate result() && { return std::move(m_result); }

private:
    enum class Position { Header, Block, Body };

    // Returns the line to write back.
    QString assign(const QString &line)
    {
        TAssignment assignment = ParseAssignment(line);
        if (!ApplySetting(m_settings, assignment.name, assignment.value)) {
            // The new value goes to the template as well as to the page: for version text 1.1,
            // "app-vers = 1.0   // current" is written back as "app-vers = 1.1   // current".
            if (std::optional<QString> value = ReleaseValue(assignment.name, m_release, m_settings, m_context))
                assignment.value = *std::move(value);
            // If a name is repeated, each of its lines is written back, but the page uses the
            // first value.
            m_variables.add(assignment.name, assignment.value);
        }
        return AssignmentLine(assignment);
    }

    const THtmlRelease &m_release;
    const TTemplateContext &m_context;
    Position m_position = Position::Header;
    TTemplateSettings m_settings;
    TTemplateVariables m_variables;
    TFilteredTemplate m_result;
};

} // namespace

TFilteredTemplate FilterTemplate(const QStringList &lines, const THtmlRelease &release,
                                 const TTemplateContext &context)
{
    TemplateFilter filter(release, context);
    for (const QString &line : lines)
        filter.take(line);
    return std::move(filter).result();
}

} // namespace relayon::html
