/*
 * Replaces the flow's private hooks through its friend declaration; set them before starting the
 * check they are meant for.
 */
#include "shell/UpdateCheckFlowTestAccess.h"

#include "shell/UpdateCheckFlow.h"

UpdateCheckFlowTestAccess::UpdateCheckFlowTestAccess(UpdateCheckFlow* flow)
    : m_flow(flow)
{
}

void UpdateCheckFlowTestAccess::setPrepareChecker(std::function<void(UpdateChecker*)> prepare)
{
    m_flow->m_prepareChecker = std::move(prepare);
}

void UpdateCheckFlowTestAccess::setShowDialog(std::function<void(UpdateDialog*)> show)
{
    // Must not be empty: the flow calls it unchecked.
    m_flow->m_showDialog = std::move(show);
}
