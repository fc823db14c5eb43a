#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

class QLabel;
class QLineEdit;
class QTimer;
class QVariantAnimation;
class QWidget;
class RoundCoverLabel;
class SongPageScaffold;

// The large header of the favourites and playlist pages, laid over a
// SongPageScaffold: a stacked cover (back layer, cover, shade, count badge)
// to the left of the scaffold's own header, which becomes the info column
// (title, an info row with a person icon and a label, the batch bar and the
// action row with a search box at its end). It collapses from 240 to 120 px
// when the list is scrolled far enough, and asks for the filter on every
// change of the search text, at once or after a quiet delay.
// GUI thread only.
class CoverHeader : public QObject
{
    Q_OBJECT
public:
    static const int kExpandedHeight = 240;
    static const int kCompactHeight = 120;
    static const int kCoverSize = 216;
    static const int kCompactCoverSize = 96;

    // `badgeIcon` is the icon before the count on the cover; `filterDelayMs`
    // 0 filters on every change, otherwise that long after the last one.
    CoverHeader(SongPageScaffold* scaffold, const QString& objectName, const char* badgeIcon, int filterDelayMs);

    QWidget* header() const { return m_header; }
    QWidget* coverContainer() const { return m_container; }
    RoundCoverLabel* cover() const { return m_cover; }
    RoundCoverLabel* backLayer() const { return m_backLayer; }
    QWidget* countBadge() const { return m_badge; }
    QLabel* countLabel() const { return m_countLabel; }
    QWidget* infoRow() const { return m_infoRow; }
    QLabel* infoLabel() const { return m_infoLabel; }
    QWidget* searchBox() const { return m_searchBox; }
    QLineEdit* searchEdit() const { return m_edit; }
    QTimer* filterTimer() const { return m_filterTimer; }

    // The search placeholder in the current language.
    void retranslate();

    // The search text without blanks around it.
    QString query() const;
    // Empties the search box without asking for the filter.
    void clearSearch();
    void setFilterDelayMs(int ms);
    // Stops a pending delayed filter.
    void stopFilterTimer();

    // The count on the cover badge, compact above 9999 ("1.2万", "1.5亿").
    void setCount(int count);

    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    // Compacts once the list is scrolled 11 px or more and its rows overflow
    // the list by at least 150 px; expands below 11 px.
    void onListScrolled(int scrollTop);

    // The filled placeholder on cover and back layer; ends the wait for any
    // cover asked for before.
    void showPlaceholderCover();
    // The cover of `key` (a decimal song id) from the cache, or fetched from
    // `address`; only the latest key asked for is applied.
    void showCover(const QString& key, const QString& address);
    QString coverKey() const { return m_coverKey; }
    bool isAwaitingCover() const { return bool(m_coverConnection); }

Q_SIGNALS:
    void filterRequested();

private:
    void buildCoverStack(const char* badgeIcon);
    void buildSearchBox();
    void layoutCoverStack(int size, bool compact);
    void applyHeaderCover(const QPixmap& pixmap);
    void applyStyle(bool dark);

    SongPageScaffold* m_scaffold;
    QWidget* m_header = nullptr;
    QWidget* m_container = nullptr;
    RoundCoverLabel* m_backLayer = nullptr;
    RoundCoverLabel* m_cover = nullptr;
    QWidget* m_shade = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_badgeIcon = nullptr;
    QLabel* m_countLabel = nullptr;
    QWidget* m_infoRow = nullptr;
    QLabel* m_infoIcon = nullptr;
    QLabel* m_infoLabel = nullptr;
    QWidget* m_searchBox = nullptr;
    QLabel* m_searchIcon = nullptr;
    QLineEdit* m_edit = nullptr;
    QTimer* m_filterTimer = nullptr;
    QVariantAnimation* m_animation = nullptr;
    const char* m_badgeIconName = nullptr;
    int m_filterDelayMs = 0;
    bool m_compact = false;
    QString m_coverKey;
    QMetaObject::Connection m_coverConnection;
};
