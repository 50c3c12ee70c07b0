// The language switch: radio buttons 1009 (Chinese) and 1010 (English) call
// ApplyLanguage on every click. It changes captions, the status labels (back to
// their texts for a state not yet read) and list 1048 only; selections, checks,
// enabled states, counters, the title and the log stay as they are.
#include "caption_table.h"
#include "globals.h"
#include "tarkel_demo_dlg.h"

void Ctarkel_demoDlg::ApplyLanguage(int flag) {
    g_english.store(flag);
    const bool english = flag != 0;

    for (const auto& caption : tarkel::captions::CaptionsIn(english)) {
        SetDlgItemText(caption.id, caption.text);
    }

    // The list is emptied item by item, then refilled at explicit positions;
    // the operator's choice goes back to the first action.
    while (m_barcodeModeList.GetCount() > 0) {
        m_barcodeModeList.DeleteString(0);
    }
    const auto actions = tarkel::captions::BarcodeActionsIn(english);
    for (int position = 0; position < tarkel::captions::kBarcodeActionCount; ++position) {
        m_barcodeModeList.InsertString(position, actions[position]);
    }
    m_barcodeModeList.SetCurSel(0);
}
