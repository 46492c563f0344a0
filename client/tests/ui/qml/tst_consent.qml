import QtQuick
import QtTest
import Nerova
import NerovaTest

// Agreeing stores the current policy version and returns to the splash, or says that it could
// not; refusing ends the program with status 0 and stores nothing.
TestCase {
    id: tc

    name: "Consent"
    when: windowShown
    // Hidden by default; what the tests create lives inside it.
    visible: true
    width: 800
    height: 600

    Component {
        id: consentComponent

        ConsentPage {
            anchors.fill: parent
        }
    }

    function init() {
        TestCore.reset();
        AppRouter.go("/consent");
    }

    function openConsent() {
        const page = createTemporaryObject(consentComponent, tc);
        waitForRendering(page);
        return page;
    }

    function test_agree() {
        const page = openConsent();
        mouseClick(findChild(page, "agreeButton"));
        tryCompare(AppRouter, "location", "/");
        compare(TestCore.agreed(), 1);
        compare(TestCore.exits.length, 0);
    }

    function test_agree_that_cannot_be_stored_stays_and_says_so() {
        TestCore.setRepoMode("fail");
        const page = openConsent();
        const error = findChild(page, "agreeError");
        verify(!error.visible);
        mouseClick(findChild(page, "agreeButton"));
        tryCompare(error, "visible", true);
        compare(error.text, "同意记录保存失败，请重试");
        compare(AppRouter.location, "/consent");
        compare(TestCore.agreed(), 0);
    }

    function test_refuse() {
        const page = openConsent();
        mouseClick(findChild(page, "refuseButton"));
        compare(TestCore.exits, [0]);
        compare(TestCore.agreed(), 0);
        compare(AppRouter.location, "/consent");
    }

    function test_notice_links_the_two_policies() {
        const notice = findChild(openConsent(), "notice");
        verify(notice.text.indexOf("在使用 Nerova 前，请阅读并同意") >= 0);
        verify(notice.text.indexOf("<a href=\"privacy\"") >= 0);
        verify(notice.text.indexOf("<a href=\"terms\"") >= 0);
        verify(notice.text.indexOf("不会收集与业务无关的个人信息。") >= 0);
    }
}
