#pragma once

// The accessibility tree of the item list: the list is a list box whose
// options are its laid-out rows. Each option's name is its card's label
// (type, text and time, never empty); its description carries its place in
// the list ("3 / 17"), which the platform bridges of Qt 6.4 have no
// attribute for.

class QAccessibleInterface;
class QObject;
class QString;

namespace sv::app::clipboard {

// The factory installed once with QAccessible::installFactory.
QAccessibleInterface* clipboard_list_accessible_factory(const QString& class_name, QObject* object);
void install_clipboard_list_accessibility();

}  // namespace sv::app::clipboard
