#pragma once

#include <QString>

// The named colours of the look: the one place where the colours that page,
// dialog and theme code write into style sheets (and paint with) are spelt
// out. A colour that changes with the look is a function of it; one that is
// the same in both looks is a constant. Names say what a colour colours;
// where two roles share a colour, one is written in terms of the other, so a
// colour is spelt out once.
//
// The values are style-sheet texts: "#RRGGBB", which QColor reads too, or
// "rgba(r,g,b,a)" (alpha 0..255 or 0..1, as written), which only style sheets
// read. Colours of the .qss resources stay in those files; the theme manager
// fills their @TOKEN@ placeholders from here where they name the same colour.
namespace ThemePalette {

// ---- Buttons and marks, the same in both looks

// Filled buttons ("Play all", the batch bar's main action, "Post"), download
// progress, page links under the pointer.
inline constexpr QLatin1String kButton("#1677B8");
inline constexpr QLatin1String kButtonHover("#218CC8");
// Text on filled buttons and badges.
inline constexpr QLatin1String kButtonText("#ffffff");

// Marks that stand out in either look: focus rings, checked boxes, the chosen
// plan, prices, the offered version, and the accent buttons and texts of the
// dialogs drawn on dark glass.
inline constexpr QLatin1String kHighlight("#40C5F1");
// Highlighted links and buttons under the pointer, the start of the gradient
// buttons, and in the dark look the comment drawer's reply texts.
inline constexpr QLatin1String kPaleHighlight("#8ADFF5");
// The calm counterpart of the highlight: the quieter buttons of the payment
// panel, and notices that something went through.
inline constexpr QLatin1String kQuietAccent("#7D9CA4");

// The gradient buttons of the legal and text-input dialogs run from the pale
// highlight to the button colour, with this text; under the pointer they turn
// lilac.
inline constexpr QLatin1String kGradientButtonText("#1a1625");
inline constexpr QLatin1String kGradientButtonHoverStart("#D4BFF0");
inline constexpr QLatin1String kGradientButtonHoverEnd("#B89AE8");

// Messages under the fields of the sign-in, password-reset and text-input
// dialogs.
inline constexpr QLatin1String kDialogMessage("#91B9EA");

// Texts and marks drawn over a cover picture: the count on a list's cover,
// the sung lyric line and hovered buttons of the now-playing page.
inline constexpr QLatin1String kOnCover("#FFFFFF");
// Behind QR codes: white, so their dark modules read the same in either look.
inline constexpr QLatin1String kQrBackground("#FFFFFF");

// ---- Text

// The shared sheet's text (INK), and the text of pop-up lists and of the card
// dialogs.
constexpr QLatin1String ink(bool dark)
{
    return dark ? QLatin1String("#EAF0FA") : QLatin1String("#182B45");
}
// Their secondary text (SECONDARY).
constexpr QLatin1String secondaryInk(bool dark)
{
    return dark ? QLatin1String("#A7B8CD") : QLatin1String("#526780");
}

// Titles and main texts that pages, rows, drawers, toasts and the dark-glass
// dialogs colour themselves; in the light look it is the ink.
constexpr QLatin1String pageText(bool dark)
{
    return dark ? QLatin1String("#F4F6FF") : ink(false);
}
// Three steps of secondary page text, one colour in the dark look. Counts,
// descriptions and details next to a page's title:
constexpr QLatin1String subtitle(bool dark)
{
    return dark ? QLatin1String("rgba(244, 246, 255, 168)") : QLatin1String("rgba(33,37,41,0.72)");
}
// The second line of rows (artists) and the counts under a drawer's title:
constexpr QLatin1String rowDetail(bool dark)
{
    return dark ? subtitle(true) : QLatin1String("rgba(33,37,41,0.62)");
}
// Hints, status lines and the texts of empty lists:
constexpr QLatin1String hint(bool dark)
{
    return dark ? subtitle(true) : QLatin1String("rgba(33,37,41,0.70)");
}

// ---- Accent

// The look's accent (ACCENT): links and marks of the shared sheet and the card
// dialogs.
constexpr QLatin1String accent(bool dark)
{
    return dark ? kPaleHighlight : kButton;
}
// Whom a comment answers ("@name") and the comment drawer's reply line: the
// pale highlight on dark, a deep blue that reads on the light look's pale
// cards.
constexpr QLatin1String replyTo(bool dark)
{
    return dark ? kPaleHighlight : QLatin1String("#0B5A8C");
}
// Text on buttons filled with the accent (CTATEXT).
constexpr QLatin1String onAccent(bool dark)
{
    return dark ? QLatin1String("#123044") : kButtonText;
}

// ---- Surfaces

// The page as the main window paints it behind lists and their headers (the
// light look's gradient at its darker end), for colours made to read on it.
constexpr QLatin1String pageSurface(bool dark)
{
    return dark ? QLatin1String("#101418") : QLatin1String("#E5EDF9");
}

// Menus, pop-up lists and the card dialogs (POPUP); the notification drawer
// in the dark look.
constexpr QLatin1String popup(bool dark)
{
    return dark ? QLatin1String("#19243A") : QLatin1String("#F7FAFF");
}
// The pill behind secondary buttons, and behind a page's search box and tab
// bar.
constexpr QLatin1String secondaryButton(bool dark)
{
    return dark ? QLatin1String("#223149") : QLatin1String("#E9F0F8");
}
// What floats over a page: a song list's jump buttons, the header's action
// menu.
constexpr QLatin1String raisedSurface(bool dark)
{
    return dark ? secondaryButton(true) : QLatin1String("#ffffff");
}
// The checked tab of a page's tab bar.
constexpr QLatin1String selectedTab(bool dark)
{
    return dark ? QLatin1String("#3a3a3a") : QLatin1String("#ffffff");
}

// ---- The "local" badge of a local file, in the player bar and song rows

constexpr QLatin1String localBadgeText(bool dark)
{
    return dark ? QLatin1String("#100818") : QLatin1String("#160f22");
}
constexpr QLatin1String localBadgeBackground(bool dark)
{
    return dark ? QLatin1String("qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                " stop:0 #7EE8C8, stop:0.42 #C8FFD8, stop:1 #ECC8FF)")
                : QLatin1String("qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                " stop:0 #42C4C4, stop:0.45 #A8F0D8, stop:1 #D0B0FF)");
}
constexpr QLatin1String localBadgeBorder(bool dark)
{
    return dark ? QLatin1String("rgba(255,255,255,0.78)") : QLatin1String("rgba(70,40,120,0.45)");
}

} // namespace ThemePalette
