import QtQuick
import Nerova

// A paragraph with links in it. Each link is also a control of its own, for the keyboard and
// for assistive technology: Tab reaches it, Enter, Return or Space opens it, and the focused
// link is marked in the text.
Text {
    id: paragraph

    // The paragraph in pieces: plain strings and links, { "text": "《隐私政策》", "link": "privacy" }.
    property var parts: []
    property color linkColor: AppTheme.colors.secondary
    // A CSS font weight for the links; empty keeps the paragraph's.
    property string linkWeight
    // The part index of the link with the keyboard focus, -1 for none.
    property int focusedPart: -1

    // A link was tapped or pressed from the keyboard.
    signal linkChosen(string link)

    function _escape(s) {
        return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
    }

    function _html() {
        let html = "";
        for (let i = 0; i < parts.length; ++i) {
            const part = parts[i];
            if (typeof part === "string") {
                html += _escape(part);
                continue;
            }
            let style = "text-decoration:none; color:" + linkColor;
            if (linkWeight !== "")
                style += "; font-weight:" + linkWeight;
            if (i === focusedPart)
                style += "; text-decoration:underline; background-color:"
                         + AppTheme.fade(linkColor, 0.22);
            html += "<a href=\"" + _escape(part.link) + "\" style=\"" + style + "\">"
                    + _escape(part.text) + "</a>";
        }
        return html;
    }

    textFormat: Text.RichText
    wrapMode: Text.Wrap
    text: _html()
    Accessible.role: Accessible.StaticText
    Accessible.name: parts.map(part => typeof part === "string" ? part : part.text).join("")
    onLinkActivated: link => linkChosen(link)

    HoverHandler {
        cursorShape: paragraph.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    Repeater {
        model: paragraph.parts.length

        // Covers the paragraph for assistive technology; takes no taps (it is no button).
        Item {
            id: linkItem

            required property int index
            readonly property var part: paragraph.parts[index]
            readonly property bool isLink: typeof part !== "string"

            objectName: isLink ? "link:" + part.link : ""
            visible: isLink
            anchors.fill: parent
            activeFocusOnTab: isLink
            Accessible.role: Accessible.Link
            Accessible.name: isLink ? part.text : ""
            Accessible.focusable: true
            Accessible.focused: activeFocus
            Accessible.onPressAction: paragraph.linkChosen(part.link)
            Keys.onReturnPressed: paragraph.linkChosen(part.link)
            Keys.onEnterPressed: paragraph.linkChosen(part.link)
            Keys.onSpacePressed: paragraph.linkChosen(part.link)
            onActiveFocusChanged: {
                if (activeFocus)
                    paragraph.focusedPart = index;
                else if (paragraph.focusedPart === index)
                    paragraph.focusedPart = -1;
            }
        }
    }
}
