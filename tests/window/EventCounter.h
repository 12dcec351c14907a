#pragma once

#include <QEvent>
#include <QList>
#include <QWidget>

#include <initializer_list>

/// Counts the events of the given types that reach a widget, from now on.
class EventCounter : public QObject {
public:
    EventCounter(QWidget* widget, std::initializer_list<QEvent::Type> types) : types_(types) {
        widget->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (types_.contains(event->type()))
            ++count;
        return false;
    }

private:
    QList<QEvent::Type> types_;
};
