#pragma once
// One image (a colour frame or an algorithm result image) that the operator can zoom round the cursor, pan and fit
// again with a double click; the zoom stays written in the bottom-right corner. For the region tools it reports
// right-clicked pixels and selection rectangles, and marks one pixel. Every reported coordinate is an image pixel.
// While selection is on, the last rectangle taken stays drawn and a one-line hint at the top says what the draw
// mode needs or what became of the rectangle: the user looks at the picture while drawing, not at the log.
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QRect>

class QPainter;

class ZoomableImageView : public QLabel {
    Q_OBJECT

public:
    explicit ZoomableImageView(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    void clearImage();
    void setMarker(int u, int v);
    void clearMarker();
    // Off also forgets the kept rectangle and the hint.
    void setSelectionEnabled(bool on);
    bool selectionEnabled() const { return m_selectionEnabled; }
    void setPixelPickEnabled(bool on);
    // Shown while selection is on; empty hides it. A warning is written in amber.
    void setHint(const QString &text, bool warning);
    QString hint() const { return m_hint; }
    bool hintIsWarning() const { return m_hintWarning; }
    // The last rectangle reported, inclusive image pixels; null when none is kept.
    QRect keptSelection() const { return m_keptSelection; }

    const QImage &image() const { return m_image; }
    double scale() const { return m_scale; }
    QPointF offset() const { return m_offset; }
    bool autoFit() const { return m_autoFit; }
    // The zoom written in the corner, "50%" at half size.
    QString zoomText() const;

    double fitScale() const;
    QPointF centeredOffset(double scale) const;
    void zoomAt(const QPointF &widgetPoint, double factor);

public slots:
    void resetView();
    void zoomIn();
    void zoomOut();

signals:
    void scaleChanged(double scale);
    void pixelPicked(int u, int v, int src_w, int src_h, QPoint global_pos);
    void regionSelected(int u0, int v0, int u1, int v1, int src_w, int src_h);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    void clampPan();
    QPoint pixelAt(const QPointF &widgetPoint) const;
    void finishSelection();
    void paintHint(QPainter &painter);
    void updateCursor();

    QImage m_image;
    double m_scale = 1.0;
    QPointF m_offset;
    bool m_autoFit = true;
    bool m_panning = false;
    bool m_pickEnabled = false;
    bool m_selectionEnabled = false;
    bool m_selecting = false;
    QPoint m_selectionStart;
    QPoint m_selectionEnd;
    QRect m_keptSelection;
    QString m_hint;
    bool m_hintWarning = false;
    bool m_markerVisible = false;
    QPoint m_markerPixel;
    QPoint m_lastMouse;
};
