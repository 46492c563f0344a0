import QtQuick
import QtQuick.Layouts
import Nerova

// Speeds and byte counters: one row of four from 560 wide, else two rows of two.
GridLayout {
    id: grid

    required property StatusController status

    objectName: "metrics"
    columns: width >= 560 ? 4 : 2
    columnSpacing: 12
    rowSpacing: 12

    StatusCell {
        objectName: "rxRateCell"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 100
        label: "RX 下行"
        value: grid.status.rxRate
        ink: AppTheme.colors.secondary
        down: true
        history: grid.status.rxHistory
        live: grid.status.running
    }

    StatusCell {
        objectName: "txRateCell"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 100
        label: "TX 上行"
        value: grid.status.txRate
        ink: AppTheme.transmitOrange
        down: false
        history: grid.status.txHistory
        live: grid.status.running
    }

    StatusCell {
        objectName: "rxBytesCell"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 100
        label: "已接收 RX"
        value: grid.status.rxBytes
    }

    StatusCell {
        objectName: "txBytesCell"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.preferredWidth: 100
        label: "已发送 TX"
        value: grid.status.txBytes
    }
}
