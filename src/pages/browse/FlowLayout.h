#pragma once

#include <QLayout>
#include <QList>

// Places its items left to right at their preferred sizes and starts a new
// row when the next item would pass the right edge. Its height follows its
// width, so a scroll area around it grows as the items wrap. The items are
// owned by the layout (their widgets are not).
class FlowLayout : public QLayout
{
public:
    static constexpr int kSpacing = 16;

    // `spacing`: the gap between items and between rows.
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = kSpacing);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    QList<QLayoutItem*> m_items;
    int m_spacing;
};
