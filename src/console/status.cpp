// The status button and the status labels. ShowStatus also serves the
// cycle-test worker: decoding is plain logic and the label texts go through
// the control layer, which carries them over to the user-interface thread.
#include <cstring>

#include "command_walk.h"
#include "globals.h"
#include "message.h"
#include "status_labels.h"
#include "tarkel_demo_dlg.h"

namespace {

const tarkel::MessagePair kQueryFailed{"ADDRESS: %d CHECK SENSOR STATUS FAILED", "地址为：%d 查询传感器状态失败"};
const tarkel::MessagePair kQuerySucceeded{"ADDRESS: %d CHECK SENSOR STATUS SUCCESS", "地址为：%d 查询传感器状态成功"};

}  // namespace

void Ctarkel_demoDlg::OnQueryStatus() {
    tarkel::ForEachTickedAddress(*this, [&](int address) {
        StatusBlock block;
        std::memset(&block, 0, sizeof block);
        const int result = Tarkel_QueryState(g_hPort.load(), address, &block, g_reply);
        AppendLog(tarkel::FormatMessage(result != 0 ? kQueryFailed : kQuerySucceeded, address));
        NotePortResult(result);
        // After a failure too: the labels then show the zeroed block.
        ShowStatus(block);
    });
}

void Ctarkel_demoDlg::ShowStatus(const StatusBlock& block) {
    for (const auto& [labelId, text] : tarkel::DecodeStatusLabels(block)) SetDlgItemText(labelId, text);
}
