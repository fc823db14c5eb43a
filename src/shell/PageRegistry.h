#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QElapsedTimer;
class QStackedWidget;
class QWidget;

// The one place that knows the main window's pages. Each page has a fixed
// index in the page stack and is registered there with how it is built, how
// it is wired (once, right after it is built) and which of the window's
// broadcasts it takes. A page is built on its first use, in its own place of
// the stack (a stand-in holds the place until then), and is brought up to
// date with the favourites and the playback state it missed. A broadcast
// reaches the pages built so far, in stack order, and of those only the ones
// registered for it. Pages are never deleted or rebuilt while the window
// lives. GUI thread only.
class PageRegistry : public QObject
{
    Q_OBJECT
public:
    // The broadcasts a page can take; a page is registered with the ones it
    // takes, and its class must then offer the named operations.
    enum Broadcast {
        NoBroadcast = 0,
        Retranslation = 0x1,  // retranslate() on a language switch
        FavoriteIds = 0x2,    // setFavoritedMusicIds(ids) when the favourites change
        PlaybackState = 0x4,  // setPlaybackPaused(paused) and updatePlayingHighlight()
        DownloadState = 0x8,  // refreshDownloadDisplay() when downloads change
        SongPage = Retranslation | FavoriteIds | PlaybackState | DownloadState,
    };

    // `favoriteIds` answers the favourites a page built late starts with.
    PageRegistry(QStackedWidget* stack, int pageCount, std::function<QSet<int>()> favoriteIds,
                 QObject* parent = nullptr);

    // Registers the page of `index`: `build` creates it, `wire` (may be
    // empty) makes its connections; `logName` names it in the start-up log.
    template <class Page>
    void add(int index, const QString& logName, int broadcasts, std::function<Page*()> build,
             std::function<void(Page*)> wire = {});

    // Fills the stack: the page of `index` is built now, its build step timed
    // by `clock`, and every other index holds a stand-in.
    void buildFirst(int index, QElapsedTimer& clock);

    // The page of `index`, built now when it does not exist yet; null for an
    // index without a registered page.
    QWidget* page(int index);
    template <class Page>
    Page* page(int index)
    {
        return qobject_cast<Page*>(page(index));
    }
    // The page of `index` when it is built, else null (never builds).
    QWidget* built(int index) const;
    template <class Page>
    Page* built(int index) const
    {
        return qobject_cast<Page*>(built(index));
    }
    // The index of a built page; -1 for any other widget.
    int indexOf(const QWidget* page) const;

    // The broadcasts, to the built pages registered for them.
    void retranslate();
    void setFavoritedMusicIds(const QSet<int>& ids);
    // Pages built later start with the last state given here.
    void setPlaybackPaused(bool paused);
    void updatePlayingHighlight();
    void refreshDownloadDisplay();

private:
    // What the broadcasts call on one built page; empty where it takes none.
    struct Receivers
    {
        std::function<void()> retranslate;
        std::function<void(const QSet<int>&)> setFavoritedMusicIds;
        std::function<void(bool)> setPlaybackPaused;
        std::function<void()> updatePlayingHighlight;
        std::function<void()> refreshDownloadDisplay;
    };
    struct Entry
    {
        QString logName;
        // Creates the page and fills its receivers.
        std::function<QWidget*(Receivers&)> create;
        std::function<void(QWidget*)> wire;
        QWidget* page = nullptr;
        Receivers receivers;
    };

    template <class Page>
    static Receivers receiversOf(Page* page, int broadcasts);
    // Creates the page of `index` (registered, not built yet).
    QWidget* create(int index);
    void wireAndCatchUp(int index);
    template <class Call>
    void forEachBuilt(Call call) const;

    QStackedWidget* m_stack;
    std::function<QSet<int>()> m_favoriteIds;
    QList<Entry> m_entries; // by stack index
    bool m_playbackPaused = false;
};

template <class Page>
void PageRegistry::add(int index, const QString& logName, int broadcasts, std::function<Page*()> build,
                       std::function<void(Page*)> wire)
{
    if (index < 0 || index >= m_entries.size())
        return;
    Entry& entry = m_entries[index];
    entry.logName = logName;
    entry.create = [build = std::move(build), broadcasts](Receivers& receivers) -> QWidget* {
        Page* page = build();
        receivers = receiversOf(page, broadcasts);
        return page;
    };
    entry.wire = nullptr;
    if (wire)
        entry.wire = [wire = std::move(wire)](QWidget* page) { wire(static_cast<Page*>(page)); };
}

template <class Page>
PageRegistry::Receivers PageRegistry::receiversOf(Page* page, int broadcasts)
{
    Receivers receivers;
    if constexpr (requires { page->retranslate(); }) {
        if (broadcasts & Retranslation)
            receivers.retranslate = [page] { page->retranslate(); };
    } else {
        Q_ASSERT_X(!(broadcasts & Retranslation), "PageRegistry::add", "the page has no retranslate()");
    }
    if constexpr (requires(const QSet<int>& ids) { page->setFavoritedMusicIds(ids); }) {
        if (broadcasts & FavoriteIds)
            receivers.setFavoritedMusicIds = [page](const QSet<int>& ids) { page->setFavoritedMusicIds(ids); };
    } else {
        Q_ASSERT_X(!(broadcasts & FavoriteIds), "PageRegistry::add", "the page has no setFavoritedMusicIds()");
    }
    if constexpr (requires {
                      page->setPlaybackPaused(true);
                      page->updatePlayingHighlight();
                  }) {
        if (broadcasts & PlaybackState) {
            receivers.setPlaybackPaused = [page](bool paused) { page->setPlaybackPaused(paused); };
            receivers.updatePlayingHighlight = [page] { page->updatePlayingHighlight(); };
        }
    } else {
        Q_ASSERT_X(!(broadcasts & PlaybackState), "PageRegistry::add", "the page shows no playback state");
    }
    if constexpr (requires { page->refreshDownloadDisplay(); }) {
        if (broadcasts & DownloadState)
            receivers.refreshDownloadDisplay = [page] { page->refreshDownloadDisplay(); };
    } else {
        Q_ASSERT_X(!(broadcasts & DownloadState), "PageRegistry::add", "the page has no refreshDownloadDisplay()");
    }
    return receivers;
}
