/*
 * Builds pages on demand while keeping each at its fixed stack index. buildFirst() fills the stack
 * with one real page and blank widgets, and page() later swaps a blank for the real thing. Both
 * use create() to make the page and its receivers, then wireAndCatchUp() to connect it and pass on
 * missed state. buildFirst() has to run before page(), since stack positions are taken to match
 * entry indexes.
 */
#include "shell/PageRegistry.h"

#include "shell/StartupStepLog.h"

#include <QElapsedTimer>
#include <QStackedWidget>

PageRegistry::PageRegistry(QStackedWidget* stack, int pageCount, std::function<QSet<int>()> favoriteIds,
                           QObject* parent)
    : QObject(parent)
    , m_stack(stack)
    , m_favoriteIds(std::move(favoriteIds))
    , m_entries(qMax(0, pageCount))
{
}

void PageRegistry::buildFirst(int index, QElapsedTimer& clock)
{
    QWidget* page = create(index);
    if (!page)
        return;
    // Logged before wiring, so this step leaves the wiring out, whereas page() logs after it.
    StartupStepLog::pageBuildStep(clock, m_entries.at(index).logName);
    for (int i = 0; i < m_entries.size(); ++i)
        m_stack->addWidget(i == index ? page : new QWidget);
    m_stack->setCurrentWidget(page);
    wireAndCatchUp(index);
}

QWidget* PageRegistry::page(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    if (QWidget* page = m_entries.at(index).page)
        return page;
    QElapsedTimer clock;
    clock.start();
    QWidget* page = create(index);
    if (!page)
        return nullptr;
    // The page takes the place of its stand-in.
    QWidget* standIn = m_stack->widget(index);
    m_stack->insertWidget(index, page);
    if (standIn && standIn != page) {
        // removeWidget() only takes the widget out of the stack, so it must be deleted separately.
        m_stack->removeWidget(standIn);
        delete standIn;
    }
    wireAndCatchUp(index);
    StartupStepLog::pageBuildStep(clock, m_entries.at(index).logName);
    return page;
}

QWidget* PageRegistry::built(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).page : nullptr;
}

int PageRegistry::indexOf(const QWidget* page) const
{
    // Unbuilt entries hold a null page, so a null argument would otherwise match the first of
    // them.
    if (!page)
        return -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).page == page)
            return i;
    }
    return -1;
}

QWidget* PageRegistry::create(int index)
{
    if (index < 0 || index >= m_entries.size() || m_entries.at(index).page || !m_entries.at(index).create)
        return nullptr;
    // The builder is copied and the entry is referenced only after it has run, so no reference
    // into the list is held while page code executes.
    const auto create = m_entries.at(index).create;
    Receivers receivers;
    QWidget* page = create(receivers);
    Entry& entry = m_entries[index];
    entry.page = page;
    entry.receivers = std::move(receivers);
    return page;
}

void PageRegistry::wireAndCatchUp(int index)
{
    const Entry entry = m_entries.at(index);
    if (entry.wire)
        entry.wire(entry.page);
    // What the page missed while it did not exist.
    if (entry.receivers.setFavoritedMusicIds && m_favoriteIds)
        entry.receivers.setFavoritedMusicIds(m_favoriteIds());
    if (entry.receivers.setPlaybackPaused)
        entry.receivers.setPlaybackPaused(m_playbackPaused);
    if (entry.receivers.updatePlayingHighlight)
        entry.receivers.updatePlayingHighlight();
}

template <class Call>
void PageRegistry::forEachBuilt(Call call) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries.at(i);
        // Unbuilt pages are skipped here and catch up on favourites and playback when they are
        // built.
        if (entry.page)
            call(entry.receivers);
    }
}

void PageRegistry::retranslate()
{
    forEachBuilt([](const Receivers& page) {
        if (page.retranslate)
            page.retranslate();
    });
}

void PageRegistry::setFavoritedMusicIds(const QSet<int>& ids)
{
    forEachBuilt([&ids](const Receivers& page) {
        if (page.setFavoritedMusicIds)
            page.setFavoritedMusicIds(ids);
    });
}

void PageRegistry::setPlaybackPaused(bool paused)
{
    // Stored before the broadcast, whether or not a built page takes it, because wireAndCatchUp()
    // hands this value to later pages.
    m_playbackPaused = paused;
    forEachBuilt([paused](const Receivers& page) {
        if (page.setPlaybackPaused)
            page.setPlaybackPaused(paused);
    });
}

void PageRegistry::updatePlayingHighlight()
{
    forEachBuilt([](const Receivers& page) {
        if (page.updatePlayingHighlight)
            page.updatePlayingHighlight();
    });
}

void PageRegistry::refreshDownloadDisplay()
{
    forEachBuilt([](const Receivers& page) {
        if (page.refreshDownloadDisplay)
            page.refreshDownloadDisplay();
    });
}
