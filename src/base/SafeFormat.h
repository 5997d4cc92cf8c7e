#pragma once

#include <QString>
#include <QStringBuilder>

#include <concepts>
#include <initializer_list>
#include <span>
#include <variant>

namespace relayon {

// One argument of `SafeFormat`. An integer keeps its signedness and width,
// so "%x" of a negative 32-bit code gives eight digits, as it does for an
// int in C.
class TFormatArg {
public:
    TFormatArg(const QString &text) : m_value(text) {}
    // "a + b" of two texts is a QStringBuilder under the strict Qt defines.
    template <typename A, typename B>
    TFormatArg(const QStringBuilder<A, B> &text) : m_value(QString(text))
    {
    }
    TFormatArg(double value) : m_value(value) {}
    template <std::signed_integral T>
        requires(!std::same_as<T, bool>)
    TFormatArg(T value) : m_value(qint64(value)), m_bits(8 * int(sizeof(T)))
    {
    }
    template <std::unsigned_integral T>
        requires(!std::same_as<T, bool>)
    TFormatArg(T value) : m_value(quint64(value)), m_bits(8 * int(sizeof(T)))
    {
    }

    const std::variant<QString, qint64, quint64, double> &value() const { return m_value; }
    int bits() const { return m_bits; } // width of an integer argument

private:
    std::variant<QString, qint64, quint64, double> m_value;
    int m_bits = 64;
};

// printf-style formatting of message texts that must never fail: a format
// that does not fit its arguments gives "Format error: " and the format.
//
// Specifiers: "%" [index ":"] ["-"] [width] ["." precision] type, where
// index, width and precision may be "*" (taken from the next integer
// argument). Types: d, u, x (upper-case hex digits) for integers, with the
// precision as the minimum number of digits; s for text, with the precision
// as the maximum length; f, e, g for floating point ("." as separator,
// default precision 2 for f and 15 for e and g); "%%" is a "%". A text
// where a number is expected (or the reverse), a missing argument or an
// unknown type is a mismatch; arguments left over are not.
QString SafeFormat(const QString &format, std::span<const TFormatArg> args);
QString SafeFormat(const QString &format, std::initializer_list<TFormatArg> args = {});

} // namespace relayon
