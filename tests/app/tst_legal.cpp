/*
 * Checks the legal texts from end to end: their conversion to HTML, their wording in each
 * language, the stored consent, and the dialogs that show them. The text and height tests compare
 * plain function results with tables of expected values, while the dialog tests build real
 * widgets, find their parts by object name and measure or click them. Language, theme and settings
 * are shared by the whole process, so they are put back to a known state before each test. A test
 * that needs another language or look sets it before it fetches a document or builds a dialog,
 * since both take on what is current at that moment.
 */
#include "app/AuthDialogPalette.h"
#include "app/Legal.h"
#include "app/LegalConsentDialog.h"
#include "app/LegalDialog.h"
#include "app/SystemColorScheme.h"
#include "app/ThemeManager.h"
#include "i18n/I18n.h"
#include "support/ColourContrast.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// The same colour is written out in link(), so the two must be changed together.
const QString kColor = QStringLiteral("#123456");

// Builds the anchor expected for an address, which goes in both as target and as visible text. It
// does no escaping: a row whose address has an ampersand must pass it already written as `&amp;`.
QString link(const QString& address)
{
    return QStringLiteral("<a href=\"%1\" style=\"color:#123456; text-decoration:none;\">%1</a>").arg(address);
}


// Each section is a pair of heading and text; only the headings are kept, in document order.
QStringList headings(const LegalDocument& doc)
{
    QStringList out;
    for (const auto& section : doc.sections)
        out << section.first;
    return out;
}

// The four lists are compared whole, so a section that is added, renamed or moved in a document
// has to be changed here too, in both languages.
const QStringList kAgreementEn = {
    "1. Parties and Scope", "2. Definitions", "3. Account Registration and Use", "4. Features and Services",
    "5. Membership and Payment", "6. Third-Party Services and External Playlist Import",
    "7. Content Sources and Copyright", "8. User Conduct and Prohibitions", "9. User Content",
    "10. Intellectual Property", "11. Disclaimer and Limitation of Liability", "12. Changes and Termination",
    "13. Minors", "14. Governing Law and Dispute Resolution", "15. Contact Us",
};
const QStringList kAgreementZh = {
    "一、协议主体与适用范围", "二、术语定义", "三、账号注册与使用", "四、软件功能与服务", "五、会员与付费",
    "六、第三方服务与外部歌单导入", "七、内容来源与版权", "八、用户行为规范与禁止事项", "九、用户内容",
    "十、知识产权", "十一、免责声明与责任限制", "十二、协议的变更与终止", "十三、未成年人使用",
    "十四、法律适用与争议解决", "十五、联系我们",
};
const QStringList kPrivacyEn = {
    "1. Basic Principles", "2. Information We Collect and Process", "3. Purposes of Use",
    "4. Storage and Retention", "5. Sharing and Third Parties", "6. Your Rights and Data Management",
    "7. Minors' Privacy", "8. Updates to This Policy", "9. Contact Us",
};
const QStringList kPrivacyZh = {
    "一、基本原则", "二、我们收集与处理的信息", "三、信息的使用目的", "四、信息的存储与保存期限",
    "五、信息的共享与第三方", "六、您的权利与数据管理", "七、未成年人隐私保护", "八、隐私政策的更新",
    "九、联系我们",
};

} // namespace

class TestLegal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The two names decide which store a plain QSettings() opens, so they must be set before
    // init() first clears it. The fixed system scheme keeps the desktop's own look out of the
    // results.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("VezoRivev"));
        QCoreApplication::setApplicationName(QStringLiteral("VezoRivev"));
        SystemColorScheme::instance()->setOverride(SystemColorScheme::Scheme::Dark);
    }

    // Runs before each test function and again before each data row, so a consent stored by one
    // row is gone for the next.
    void init()
    {
        QSettings().clear();
        I18n::instance()->setLanguage(I18n::ZhCN);
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Dark);
    }

    // Each row pairs plain text with its exact HTML. The rows that hold an address are mostly
    // about where the link ends, as Chinese prose often puts no space after one.
    void textToHtml_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("special characters") << "a < b & c > d" << "a &lt; b &amp; c &gt; d";
        // Entities in the source are ordinary text: the ampersand alone is escaped, so the reader
        // sees `&lt;` as it was typed.
        QTest::newRow("entity escaped once") << "&lt;" << "&amp;lt;";
        QTest::newRow("quotes stay") << "say \"hi\" 'x'" << "say \"hi\" 'x'";
        QTest::newRow("bold pair") << "**a**b" << "<b>a</b>b";
        // Marks take turns opening and closing, so the third one opens a span that nothing closes.
        QTest::newRow("odd mark stays open") << "**a** b **c" << "<b>a</b> b <b>c";
        // Two marks with nothing between them still make a pair.
        QTest::newRow("four stars") << "****" << "<b></b>";
        QTest::newRow("paragraph") << "a\n\nb" << "a<br><br>b";
        QTest::newRow("link") << "see https://a.example/x now" << "see " + link("https://a.example/x") + " now";
        QTest::newRow("http link") << "http://a.example" << link("http://a.example");
        // The ampersand is escaped in the target and in the visible text. The semicolon that this
        // brings in must not end the link, although a semicolon in the source does, as a later row
        // shows.
        QTest::newRow("ampersand in link") << "https://a.example/?b=1&c=2"
                                           << link("https://a.example/?b=1&amp;c=2");
        QTest::newRow("full-width comma") << "https://a.example/x，下一句" << link("https://a.example/x") + "，下一句";
        QTest::newRow("full-width brackets") << "（https://a.example）" << "（" + link("https://a.example") + "）";
        QTest::newRow("ideographic full stop") << "https://a.example。" << link("https://a.example") + "。";
        QTest::newRow("ascii closing bracket") << "(https://a.example)" << "(" + link("https://a.example") + ")";
        QTest::newRow("semicolon") << "https://a.example;x" << link("https://a.example") + ";x";
        QTest::newRow("enumeration comma") << "https://a.example、b" << link("https://a.example") + "、b";
        // A full stop is a normal part of an address, so unlike the ideographic one it does not
        // end the link, even as the last character.
        QTest::newRow("final full stop stays inside") << "https://a.example." << link("https://a.example.");
        QTest::newRow("ends at line break") << "https://a.example\nnext" << link("https://a.example") + "<br>next";
        // The closing mark must not be drawn into the address, or the bold span would stay open.
        QTest::newRow("ends at bold tag") << "**https://a.example**" << "<b>" + link("https://a.example") + "</b>";
        QTest::newRow("ends at less-than") << "https://a.example<b" << link("https://a.example") + "&lt;b";
        QTest::newRow("ends at greater-than") << "https://a.example>b" << link("https://a.example") + "&gt;b";
        // Only the lower-case schemes http and https become links; anything else stays plain text.
        QTest::newRow("capital scheme") << "HTTPS://a.example" << "HTTPS://a.example";
        QTest::newRow("other scheme") << "ftp://a.example" << "ftp://a.example";
    }

    void textToHtml()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(legalTextToHtml(text, kColor), html);
    }

    // The ampersand has to be dealt with before the angle brackets. In the other order `<` would
    // first become `&lt;` and then `&amp;lt;`. Quotes are left alone.
    void escapesInOrder()
    {
        QCOMPARE(escapeLegalHtml(QStringLiteral("<&>\"'")), QStringLiteral("&lt;&amp;&gt;\"'"));
    }

    // The height is 85 percent of what is available, cut to a whole number and held between 440
    // and 780. For 901 that is 765.85, so 765; 500 gives 425 and is raised to 440; 1000 gives 850
    // and is lowered to 780.
    void dialogHeight_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("height");
        QTest::newRow("small screen") << 500 << 440;
        QTest::newRow("85 percent") << 900 << 765;
        QTest::newRow("cut toward zero") << 901 << 765;
        // The product is exactly 731, so cutting must not lose a pixel to rounding in the
        // arithmetic.
        QTest::newRow("exact multiple") << 860 << 731;
        QTest::newRow("just above floor") << 520 << 442;
        QTest::newRow("large screen") << 1000 << 780;
        QTest::newRow("huge screen") << 4000 << 780;
        QTest::newRow("zero") << 0 << 440;
    }

    void dialogHeight()
    {
        QFETCH(int, available);
        QFETCH(int, height);
        QCOMPARE(LegalDialog::heightForAvailableHeight(available), height);
    }

    // Without a screen there is nothing to take a share of, so a fixed height is used, which is
    // neither of the two limits.
    void heightWithoutScreen() { QCOMPARE(LegalDialog::heightForScreen(nullptr), 680); }

    // Over a window lower than the screen allows, the dialog is no taller
    // than that window, also when it opens from a dialog over it.
    void fitsTheWindowItOpensOver()
    {
        // The window is made 100 px lower than the height the screen would give, so that it is the
        // window which sets the limit.
        const int screenHeight = LegalDialog::heightForScreen(QGuiApplication::primaryScreen());
        QWidget window;
        window.resize(1024, screenHeight - 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDialog over(&window);
        over.resize(400, 200);
        over.show();
        // The second parent is a dialog only 200 px high. The limit must still come from the
        // window beneath it, not from that small dialog.
        for (QWidget* parent : {&window, static_cast<QWidget*>(&over)}) {
            LegalDialog dialog(Legal::userAgreement(), parent);
            QVERIFY2(dialog.height() <= window.height(),
                     qPrintable(QStringLiteral("%1 px over a %2 px window").arg(dialog.height()).arg(window.height())));
            // The lower bound keeps the check above from passing with a dialog that is far too
            // small, such as one cut to the 200 px of its direct parent.
            QVERIFY(dialog.height() >= window.height() - 40);
        }
    }

    // There are two sets of texts, English and Chinese. Nya has no documents of its own and gets
    // the Chinese ones, as does a number that names no language.
    void documentsFollowLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("english");
        QTest::newRow("ZhCN") << int(I18n::ZhCN) << false;
        QTest::newRow("Nya") << int(I18n::Nya) << false;
        QTest::newRow("EnUS") << int(I18n::EnUS) << true;
        QTest::newRow("out of range") << 7 << false;
    }

    void documentsFollowLanguage()
    {
        QFETCH(int, language);
        QFETCH(bool, english);
        // The documents are put together in the language current at the call, so it has to be set
        // before they are fetched.
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));

        const LegalDocument agreement = Legal::userAgreement();
        const LegalDocument privacy = Legal::privacyPolicy();
        QCOMPARE(headings(agreement), english ? kAgreementEn : kAgreementZh);
        QCOMPARE(headings(privacy), english ? kPrivacyEn : kPrivacyZh);
        QCOMPARE(agreement.title, english ? QStringLiteral("Vesk Music for PC — User Agreement")
                                          : QStringLiteral("Vesk星谣计划 PC版 用户协议"));
        QCOMPARE(privacy.title, english ? QStringLiteral("Vesk Music for PC — Privacy Policy")
                                        : QStringLiteral("Vesk星谣计划 PC版 隐私政策"));
        const QString date = english ? QStringLiteral("September 29, 2026") : QStringLiteral("2026 年 9 月 29 日");
        for (const LegalDocument& doc : {agreement, privacy}) {
            QCOMPARE(doc.version, QStringLiteral("v1.0"));
            QCOMPARE(doc.lastUpdated, date);
            QVERIFY(!doc.intro.isEmpty());
            for (const auto& section : doc.sections)
                QVERIFY2(!section.second.trimmed().isEmpty(), qPrintable(section.first));
            // The prose's own mark-up is well formed: every bold span closes.
            const QString html = LegalDialog::documentHtml(doc, AuthDialogPalette::dark());
            // An odd number of bold marks in the prose would leave one more opening tag than
            // closing ones.
            QCOMPARE(html.count(QStringLiteral("<b>")), html.count(QStringLiteral("</b>")));
            // Shows that at least one address in the real text was recognised and turned into a
            // link.
            QVERIFY(html.contains(QStringLiteral("<a href=\"https://")));
        }
        QCOMPARE(agreement.footer,
                 english ? QStringLiteral("The Software is intended for technical exploration and research only. If a "
                                          "relevant platform deems it inappropriate, the developer may be contacted to "
                                          "adjust or remove it at any time.")
                         : QStringLiteral("本软件仅用于技术探索与研究。如相关平台认为本软件不妥，可随时联系开发者进行调整或移除。"));
        // The date stands in this closing note as well as in lastUpdated, so a new date has to be
        // entered in both.
        QCOMPARE(privacy.footer, english ? QStringLiteral("This Policy was last updated on September 29, 2026.")
                                         : QStringLiteral("本政策最近更新：2026 年 9 月 29 日。"));
    }

    // Consent counts only if the stored value is exactly the text 1.0. Values that are merely
    // close, such as the number 1, 1.00 or a padded 1.0, count as not accepted, and so does the
    // v1.0 that the documents show as their version.
    void consent_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid: key absent
        QTest::addColumn<bool>("accepted");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("current") << QVariant(QStringLiteral("1.0")) << true;
        QTest::newRow("number 1") << QVariant(1) << false;
        QTest::newRow("1.00") << QVariant(QStringLiteral("1.00")) << false;
        QTest::newRow("v1.0") << QVariant(QStringLiteral("v1.0")) << false;
        QTest::newRow("older") << QVariant(QStringLiteral("0.9")) << false;
        QTest::newRow("padded") << QVariant(QStringLiteral(" 1.0")) << false;
    }

    void consent()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, accepted);
        // A missing key cannot be written as a value; the row without one relies on init() having
        // cleared the settings.
        if (stored.isValid())
            QSettings().setValue(Legal::kConsentKey, stored);
        QCOMPARE(Legal::hasAcceptedConsent(), accepted);
    }

    void acceptConsentIsStored()
    {
        // Starting from an older consent shows that accepting replaces the stored value and does
        // not just fill in a missing one.
        QSettings().setValue(Legal::kConsentKey, QStringLiteral("0.9"));
        Legal::acceptConsent();
        QVERIFY(Legal::hasAcceptedConsent());
        // Written to the file at once, so the next run sees it.
        QSettings file(QSettings().fileName(), QSettings::IniFormat);
        QCOMPARE(file.value(Legal::kConsentKey).toString(), QStringLiteral("1.0"));
    }

    // Compares the whole HTML for a small made-up document, so a change to any margin, colour or
    // line height in it must be repeated here.
    void documentHtmlPieces()
    {
        LegalDocument doc;
        // A heading is escaped but its bold marks stay as typed. The `%1` in heading and text must
        // come through untouched, which it would not if the pieces were filled in by repeated
        // arg() calls. The first section's empty text still gets its own block.
        doc.sections = {{QStringLiteral("A & **B** %1"), QString()},
                        {QStringLiteral("C"), QStringLiteral("x %1 https://a.example")}};
        const AuthDialogPalette light = AuthDialogPalette::light();
        const QString html = LegalDialog::documentHtml(doc, light);
        // With no introduction and no closing note set, neither leaves an empty block behind.
        QCOMPARE(html,
                 QStringLiteral("<div>"
                                "<div style=\"margin-top:16px; font-weight:700; color:#182B45; line-height:22px; -qt-line-height-type:fixed;\">"
                                "A &amp; **B** %1</div>"
                                "<div style=\"margin-top:4px; line-height:22px; -qt-line-height-type:fixed;\"></div>"
                                "<div style=\"margin-top:16px; font-weight:700; color:#182B45; line-height:22px; -qt-line-height-type:fixed;\">C</div>"
                                "<div style=\"margin-top:4px; line-height:22px; -qt-line-height-type:fixed;\">x %1 <a href=\"https://a.example\" "
                                "style=\"color:#1677B8; text-decoration:none;\">https://a.example</a></div>"
                                "</div>"));

        // Once set, the introduction comes first and without a top margin, and its bold marks do
        // count. The closing note comes last, in smaller text and a colour of its own.
        doc.intro = QStringLiteral("**hi**");
        doc.footer = QStringLiteral("end");
        const QString full = LegalDialog::documentHtml(doc, light);
        QVERIFY(full.startsWith(QStringLiteral("<div><div style=\"line-height:22px; -qt-line-height-type:fixed;\"><b>hi</b></div>")));
        QVERIFY(full.endsWith(QStringLiteral(
            "<div style=\"margin-top:18px; font-size:12px; color:#526780; line-height:22px; -qt-line-height-type:fixed;\">end</div></div>")));
    }

    // The shown document has one line height throughout: introduction,
    // headings, sections and closing note alike, 1.7 times the text size.
    void oneLineHeight_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << int(I18n::EnUS);
        QTest::newRow("Chinese") << int(I18n::ZhCN);
    }

    void oneLineHeight()
    {
        QFETCH(int, language);
        I18n::instance()->setLanguage(static_cast<I18n::Language>(language));
        LegalDialog dialog(Legal::userAgreement());
        auto* body = dialog.findChild<QLabel*>(QStringLiteral("legalBody"));
        // The dialog is not shown here, so the label must be polished before its font has the size
        // its style gives it.
        body->ensurePolished();
        QTextDocument document;
        document.setDefaultFont(body->font());
        document.setHtml(body->text());
        // The width only has to be narrow enough for paragraphs to wrap, as a single line has no
        // distance to measure.
        document.setTextWidth(560);
        QVERIFY(document.size().height() > 0); // lays the document out
        QSet<int> pitches;
        int blocksMeasured = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            if (layout->lineCount() < 2)
                continue;
            ++blocksMeasured;
            // Baseline to baseline: what a reader sees as the line height.
            const auto baseline = [layout](int i) { return layout->lineAt(i).y() + layout->lineAt(i).ascent(); };
            // The distances are rounded to whole pixels and gathered in a set, so one line that is
            // off, in whichever block, adds a second value and fails the comparison below.
            for (int i = 1; i < layout->lineCount(); ++i)
                pitches << qRound(baseline(i) - baseline(i - 1));
        }
        // Without this, a document in which hardly a block wrapped would prove nothing.
        QVERIFY(blocksMeasured > 3);
        QCOMPARE(pitches, QSet<int>{LegalDialog::kLineHeightPx});
        // Ties the two constants together, so the text size cannot change alone. For a line height
        // of 22 px the text is 13 px: 13 × 1.7 is 22.1, which rounds to 22.
        QCOMPARE(LegalDialog::kLineHeightPx, qRound(LegalDialog::kTextPx * 1.7));
    }

    // Theme and language are set before each dialog is built. In Nya the button has its own
    // wording, while the document beneath is the Chinese one.
    void dialogFollowsThemeAndLanguage()
    {
        Theme::ThemeManager::instance()->setMode(Theme::ThemeMode::Light);
        I18n::instance()->setLanguage(I18n::Nya);
        LegalDialog nya(Legal::userAgreement());
        auto* close = nya.findChild<QPushButton*>(QStringLiteral("legalCloseButton"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("消失掉喵~"));
        QVERIFY(nya.findChild<QWidget*>(QStringLiteral("legalCard"))->styleSheet().contains(
            QStringLiteral("background: #F7FAFF; border: 1px solid #D1DFED;")));
        auto* body = nya.findChild<QLabel*>(QStringLiteral("legalBody"));
        QVERIFY(body->text().contains(QStringLiteral("color:#1677B8;")));
        QVERIFY(body->text().contains(QStringLiteral("一、协议主体与适用范围")));
        QCOMPARE(nya.width(), 660);
        // With no parent there is no window to fit into, so the height comes from the screen
        // alone.
        QCOMPARE(nya.height(), LegalDialog::heightForScreen(QGuiApplication::primaryScreen()));

        I18n::instance()->setLanguage(I18n::EnUS);
        LegalDialog english(Legal::privacyPolicy());
        // The line with version and date is looked for by its text among all labels. The v after
        // the word Version is part of the document's version, not of the line's wording.
        bool versionLineFound = false;
        for (QLabel* label : english.findChildren<QLabel*>())
            versionLineFound |= label->text() == QStringLiteral("Version v1.0  ·  Last updated September 29, 2026");
        QVERIFY(versionLineFound);
    }

    // The scroll bar's handle stands out from the card in either look, and
    // the document text keeps clear of the scroll bar.
    void scrollBarShowsBesideTheText_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void scrollBarShowsBesideTheText()
    {
        QFETCH(bool, dark);
        Theme::ThemeManager::instance()->setMode(dark ? Theme::ThemeMode::Dark : Theme::ThemeMode::Light);
        LegalDialog dialog(Legal::userAgreement());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* card = dialog.findChild<QWidget*>(QStringLiteral("legalCard"));
        auto* body = dialog.findChild<QLabel*>(QStringLiteral("legalBody"));
        auto* area = dialog.findChild<QScrollArea*>();
        QScrollBar* bar = area->verticalScrollBar();
        // Whether the bar is needed is known only once the long text has been laid out, which may
        // take a few turns of the event loop.
        QTRY_VERIFY(bar->isVisible());

        // Positions are mapped to the card, the widget grabbed below, so they can be compared with
        // each other and used to pick pixels in the picture.
        const int textRight = body->mapTo(card, body->contentsRect().topRight()).x();
        const int barLeft = bar->mapTo(card, QPoint(0, 0)).x();
        QVERIFY2(barLeft - textRight >= 8, qPrintable(QStringLiteral("text to x %1, bar from x %2").arg(textRight).arg(barLeft)));

        const QImage shot = card->grab().toImage();
        const QColor cardColour(AuthDialogPalette::forDarkMode(dark).cardBackground);
        // Nothing has been scrolled yet, so the handle lies at the top of the bar, and a point 12
        // px down its middle falls on it.
        const QPoint inHandle = bar->mapTo(card, QPoint(bar->width() / 2, 12));
        const double ratio = ColourContrast::ratio(shot.pixelColor(inHandle), cardColour);
        QVERIFY2(ratio >= 1.6, qPrintable(QStringLiteral("handle %1 on %2: %3")
                                              .arg(shot.pixelColor(inHandle).name(), cardColour.name())
                                              .arg(ratio)));

        // The text keeps a margin inside the area's edge, where its frame
        // (the focus ring) is drawn: the first inked column is well inside.
        const QRect text(area->mapTo(card, QPoint(0, 0)), area->size());
        // Columns are searched from the left edge to the middle. The inner break leaves only the
        // column, so the outer loop also has to stop once firstInk is set.
        int firstInk = -1;
        for (int x = text.left(); x < text.center().x() && firstInk < 0; ++x) {
            // Four rows are left out at the top and the bottom, so that a frame's horizontal edges
            // do not count as ink.
            for (int y = text.top() + 4; y < text.bottom() - 4; ++y) {
                // A contrast of 3 or more is taken as text, which passes over fainter pixels such
                // as the soft edges of letters.
                if (ColourContrast::ratio(shot.pixelColor(x, y), cardColour) >= 3.0) {
                    firstInk = x;
                    break;
                }
            }
        }
        // Still -1 means no text was found at all, and the distance below would be meaningless.
        QVERIFY(firstInk >= 0);
        QVERIFY2(firstInk - text.left() >= 8,
                 qPrintable(QStringLiteral("text from x %1, its area from x %2").arg(firstInk).arg(text.left())));
    }

    // An action is either one of the two words handled by name, escape and close, or else the
    // object name of the button to click. Only agreeing may give Accepted.
    void consentDialogResults_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("decline") << "legalDecline" << int(QDialog::Rejected);
        QTest::newRow("agree") << "legalAgree" << int(QDialog::Accepted);
        QTest::newRow("close request") << "close" << int(QDialog::Rejected);
    }

    void consentDialogResults()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        LegalConsentDialog dialog;
        // exec() does not return until the dialog is closed, so the action is queued beforehand
        // and runs inside its event loop.
        QTimer::singleShot(0, &dialog, [&dialog, action] {
            if (action == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else if (action == QLatin1String("close"))
                dialog.close();
            else
                QTest::mouseClick(dialog.findChild<QPushButton*>(action), Qt::LeftButton);
        });
        // A fault must not hang the run.
        QTimer::singleShot(20000, &dialog, [&dialog] { dialog.done(99); });
        // After a timeout the result is 99, which is neither Accepted nor Rejected, so it shows up
        // as a mismatch in every row.
        QCOMPARE(dialog.exec(), result);
    }

    void consentDialogIsCentred()
    {
        LegalConsentDialog dialog;
        QCOMPARE(dialog.width(), 520);
        // The height is the one the content asks for, so longer wording makes the dialog taller
        // instead of being cut off.
        QCOMPARE(dialog.height(), dialog.sizeHint().height());
        // The centre is that of the available area, which leaves out task bars and the like, and
        // not of the whole screen.
        QCOMPARE(dialog.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    }

    // Reading a document must not answer the question. Each one is opened from the consent dialog
    // and closed with Escape, which must end the document alone, though Escape would reject the
    // consent dialog too.
    void documentFromConsentLeavesItOpen()
    {
        I18n::instance()->setLanguage(I18n::EnUS);
        LegalConsentDialog consent;
        QSignalSpy finished(&consent, &QDialog::finished);
        // open() shows the dialog as modal but returns at once, so the test can go on clicking in
        // it.
        consent.open();
        QVERIFY(QTest::qWaitForWindowExposed(&consent));

        for (const QString& button : {QStringLiteral("legalViewAgreement"), QStringLiteral("legalViewPrivacy")}) {
            QString shownTitle;
            // The click below blocks while the document is open, so this is queued first and runs
            // inside the document's own loop, where the document is the active modal widget. If it
            // is not, the title stays empty and the check after the click fails.
            QTimer::singleShot(0, &consent, [&shownTitle] {
                auto* legal = qobject_cast<LegalDialog*>(QApplication::activeModalWidget());
                if (!legal)
                    return;
                // The search has no object name and takes the first label it finds, so the title
                // has to stay the first label in the dialog.
                shownTitle = legal->findChild<QLabel*>()->text();
                QTest::keyClick(legal, Qt::Key_Escape);
            });
            // If Escape did not close the document, this does. With no document open when it
            // fires, it does nothing, so one left over from the first round leaves the consent
            // dialog alone.
            QTimer::singleShot(20000, &consent, [] {
                if (auto* legal = qobject_cast<LegalDialog*>(QApplication::activeModalWidget()))
                    legal->done(99);
            });
            // Returns when the document's own modal loop has ended.
            QTest::mouseClick(consent.findChild<QPushButton*>(button), Qt::LeftButton);
            // Both titles share this beginning, so one check serves the two buttons.
            QVERIFY(shownTitle.startsWith(QStringLiteral("Vesk Music for PC — ")));
            QVERIFY(consent.isVisible());
            QCOMPARE(finished.count(), 0);
        }
        QTest::mouseClick(consent.findChild<QPushButton*>(QStringLiteral("legalAgree")), Qt::LeftButton);
        // The count covers the whole test: one signal, from agreeing, and none from the two
        // documents before it.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(consent.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestLegal)
#include "tst_legal.moc"
