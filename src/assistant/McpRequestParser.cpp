/*
 * Checks the whole buffer again on each call and reports how far the request in it has got. It
 * first looks for the end of the header block, then splits the request line and headers, then
 * works out the body length, and a limit broken at any stage ends in a refusal. Because no
 * position is kept between calls, the caller must pass all bytes received so far, not just the
 * newest.
 */
#include "assistant/McpRequestParser.h"

namespace {

McpRequestParser::Result refused(int status, const char* error)
{
    McpRequestParser::Result result;
    result.state = McpRequestParser::State::Refused;
    result.status = status;
    result.error = error;
    return result;
}

bool allDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

McpRequestParser::Result McpRequestParser::parse(const QByteArray& buffer)
{
    // Only CR LF line ends count: a header block ended by bare LF never completes.
    const qint64 headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // The 3 allows for a partial terminator: 16387 bytes may still be a full 16384-byte block
        // plus three of its four end bytes. One byte more and the block must be too long.
        if (buffer.size() > kMaxHeaderBytes + 3)
            return refused(431, "header too large");
        return {};
    }
    if (headerEnd > kMaxHeaderBytes)
        return refused(431, "header too large");

    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> words = lines.first().trimmed().split(' ');
    if (words.size() < 2)
        return refused(400, "bad request");

    Result result;
    Request& request = result.request;
    request.method = QString::fromLatin1(words.at(0)).toUpper();
    const QString target = QString::fromLatin1(words.at(1));
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QString() : target.mid(question + 1);

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Also skips a line that starts with a colon, since it has no name.
        if (line.isEmpty() || colon <= 0)
            continue;
        const QString name = QString::fromLatin1(line.left(colon).trimmed()).toLower();
        request.headers.insert(name, QString::fromLatin1(line.mid(colon + 1).trimmed()));
    }

    // A missing or unreadable length is 0; a negative one is refused; a length
    // too large for 64 bits is simply too large.
    bool lengthOk = false;
    const QByteArray lengthText = request.headers.value(QStringLiteral("content-length")).toLatin1();
    qint64 length = lengthText.toLongLong(&lengthOk);
    // toLongLong() fails on overflow as well as on junk: twenty nines give 413, the same with a
    // minus 400, and "abc" counts as 0.
    if (!lengthOk) {
        if (lengthText.startsWith('-') && allDigits(lengthText.mid(1)))
            return refused(400, "bad request");
        if (allDigits(lengthText))
            return refused(413, "payload too large");
        length = 0;
    }
    if (length < 0)
        return refused(400, "bad request");
    if (length > kMaxBodyBytes)
        return refused(413, "payload too large");

    // Set before the body check, so the caller can judge the headers while the body is still
    // arriving.
    result.headComplete = true;
    const qint64 bodyStart = headerEnd + 4;
    if (qint64(buffer.size()) - bodyStart < length)
        return result;
    request.body = buffer.mid(bodyStart, length);
    result.state = State::Complete;
    return result;
}
