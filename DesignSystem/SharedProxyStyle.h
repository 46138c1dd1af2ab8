// A proxy style shared by every widget that asks for it, over a style of the application's kind
// made for it (a proxy takes its base style over, so it cannot share the application's own).
#pragma once

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>

namespace vessa {

template <typename Proxy>
QStyle* sharedProxyStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        QStyle* base = QStyleFactory::create(QApplication::style()->name());
        if (!base) base = QStyleFactory::create(QStringLiteral("Fusion"));
        style = new Proxy(base);
        style->setParent(qApp); // goes with the application, as its own style does
    }
    return style;
}

} // namespace vessa
