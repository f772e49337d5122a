#!/usr/bin/python3
"""What a screen reader is told about a running program, read through AT-SPI.

Usage: atspi.py tree PID
    Every object of the program's accessible tree (web content included), depth first, one a
    line: "ROLE<TAB>NAME<TAB>ID", with the object's id attribute where the toolkit gives one
    (a page element's id) and line breaks in names written as \\n.
Usage: atspi.py focus PID
    The object that has the keyboard focus in the program's active window, as the toolkit tells
    it: "WINDOW<TAB>ROLE<TAB>NAME", with WINDOW the role of that window.
Usage: atspi.py alert PID
    The program's open alert (a message box) as a screen reader reads it: its title, each text
    in it, and its buttons' names, one a line; texts keep their line breaks.
Usage: atspi.py alert-buttons PID
    Each button of the program's open alert as a screen reader finds it on the screen:
    "NAME<TAB>X Y WIDTH HEIGHT<TAB>showing" (or "hidden"), in screen pixels.

Exits 1 with nothing on standard output while the program has no such object yet (it may not
have registered, or not drawn its window), so that a caller can wait for it.
"""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# An object that does not answer must not hold the caller for the library's 25 s.
TIMEOUT_MS = 5000
# Web pages nest deep; this bounds a runaway tree.
MAX_DEPTH = 60


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def children(node):
    try:
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        if child is not None:
            yield child


def walk(node, depth=0):
    yield node
    if depth < MAX_DEPTH:
        for child in children(node):
            yield from walk(child, depth + 1)


def role(node):
    return node.get_role_name() or ""


def name(node):
    return node.get_name() or ""


def element_id(node):
    try:
        attributes = node.get_attributes() or {}
    except gi.repository.GLib.Error:
        return ""
    return attributes.get("id", "")


def text_of(node):
    """The node's text as its Text interface gives it, or its name."""
    if "Text" in node.get_interfaces():
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    return name(node)


def tree(app):
    lines = []
    for node in walk(app):
        lines.append("\t".join(s.replace("\n", "\\n") for s in (role(node), name(node), element_id(node))))
    return lines


def alert(app):
    for node in walk(app):
        if role(node) != "alert":
            continue
        lines = [name(node)]
        for inner in walk(node):
            if role(inner) == "label" and text_of(inner):
                lines.append(text_of(inner))
            elif role(inner) == "push button":
                lines.append(name(inner))
        return lines
    return []


def alert_buttons(app):
    for node in walk(app):
        if role(node) != "alert":
            continue
        lines = []
        for inner in walk(node):
            if role(inner) != "push button":
                continue
            box = inner.get_extents(Atspi.CoordType.SCREEN)
            shown = "showing" if has_state(inner, Atspi.StateType.SHOWING) else "hidden"
            lines.append(f"{name(inner)}\t{box.x} {box.y} {box.width} {box.height}\t{shown}")
        return lines
    return []


def has_state(node, state):
    try:
        return node.get_state_set().contains(state)
    except gi.repository.GLib.Error:
        return False


def focus(app):
    # Only the active window has the keyboard (a page keeps its focused element when its window
    # is not active).
    for window in children(app):
        if not has_state(window, Atspi.StateType.ACTIVE):
            continue
        for node in walk(window):
            if has_state(node, Atspi.StateType.FOCUSED):
                return ["\t".join((role(window), role(node), name(node)))]
    return []


def main(argv):
    if len(argv) != 3 or argv[1] not in ("tree", "alert", "alert-buttons", "focus"):
        print(__doc__, file=sys.stderr)
        return 2
    Atspi.set_timeout(TIMEOUT_MS, TIMEOUT_MS)
    app = application_of(int(argv[2]))
    if app is None:
        return 1
    lines = {"tree": tree, "alert": alert, "alert-buttons": alert_buttons, "focus": focus}[argv[1]](app)
    if not lines:
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
