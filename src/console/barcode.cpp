// The scan/set button: with the first mode entry it reads each ticked
// device's barcode data into the log, with any other it sets the reader mode.
#include <QByteArray>
#include <cstring>

#include "command_walk.h"
#include "device_text.h"
#include "globals.h"
#include "message.h"
#include "tarkel_demo_dlg.h"

namespace {

using tarkel::MessagePair;

constexpr int kReadBarcodeIndex = 0;
constexpr int kFirstModeCode = 0x31;  // mode code = this + the list index

const MessagePair kReadFailed{"ADDRESS: %d READ BARCODE DATA FAILED", "地址为：%d 获取条码信息失败"};
const MessagePair kReadSucceeded{"ADDRESS: %d READ BARCODE DATA SUCCESS, DATA: %s",
                                 "地址为：%d 获取条码信息成功，条码：%s"};
const MessagePair kSetFailed{"ADDRESS: %d SET READ BARCODE FAILED", "地址为：%d 设置条码设置失败"};
const MessagePair kSetSucceeded{"ADDRESS: %d SET READ BARCODE SUCCESS", "地址为：%d 设置条码设置成功"};

// The library's result and the line that tells it.
struct Outcome {
    int result;
    QString line;
};

Outcome ReadBarcode(int address, char (&data)[TARKEL_BARCODE_SIZE], int& length) {
    const int result = Tarkel_ReadBarcode(g_hPort.load(), address, data, &length, g_reply);
    if (result != 0) return {result, tarkel::FormatMessage(kReadFailed, address)};
    const QByteArray text = tarkel::DecodeDeviceText(data, sizeof data).toUtf8();
    return {result, tarkel::FormatMessage(kReadSucceeded, address, text.constData())};
}

Outcome SetReaderMode(const Ctarkel_demoDlg& dialog, int address) {
    const int code = (kFirstModeCode + dialog.m_barcodeModeList.GetCurSel()) & 0xFF;
    const int result = Tarkel_SetBarcode(g_hPort.load(), address, code, g_reply);
    return {result, tarkel::FormatMessage(result != 0 ? kSetFailed : kSetSucceeded, address)};
}

}  // namespace

void Ctarkel_demoDlg::OnScanSet() {
    int length = 0;  // the library reports the barcode length here; the text itself ends at its zero
    tarkel::ForEachTickedAddress(*this, [&](int address) {
        char barcode[TARKEL_BARCODE_SIZE];
        std::memset(barcode, 0, sizeof barcode);
        const bool read = m_barcodeModeList.GetCurSel() == kReadBarcodeIndex;
        const Outcome outcome = read ? ReadBarcode(address, barcode, length) : SetReaderMode(*this, address);
        AppendLog(outcome.line);
        NotePortResult(outcome.result);
    });
}
