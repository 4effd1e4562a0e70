#include "ads/recordConsent.h"

#include <algorithm>
#include <memory>

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/services/DeviceBridge.h"
#include "engine/services/Md5.h"
#include "engine/services/UrlEscape.h"
#include "engine/services/WebClient.h"

TR_REGISTER(recordConsent) {
    // secretKey is left out on purpose: dumps and reports must never show it.
    t.field("addScoreURL", &recordConsent::addScoreURL);
    t.state("advertisingID", &recordConsent::advertisingID);
    t.op("sendrecord", &recordConsent::sendrecord);
    t.op("readAdvertisingID", &recordConsent::readAdvertisingID);
}

void recordConsent::onCreate() {
    const tr::Settings& s = engine().settings();
    secretKey = s.getString("recordKey");
    if (addScoreURL.empty()) addScoreURL = s.getString("recordEndpoint");
    timeoutSeconds_ = s.getNumber("recordTimeoutSeconds", tr::WebClient::kDefaultTimeoutSeconds);
    if (!(timeoutSeconds_ > 0)) timeoutSeconds_ = tr::WebClient::kDefaultTimeoutSeconds;
    bool keyShape =
        secretKey.size() == 12 && std::all_of(secretKey.begin(), secretKey.end(),
                                              [](char c) { return c >= 'a' && c <= 'z'; });
    if (!keyShape)
        tr::log("recordConsent: the shared key (setting recordKey) is not 12 lower-case letters");
    if (addScoreURL.empty())
        tr::log("recordConsent: no record endpoint is set (setting recordEndpoint)");
}

void recordConsent::onSceneStart() { readAdvertisingID(); }

void recordConsent::readAdvertisingID() {
    using tr::DeviceBridge;
    try {
        tr::DeviceRef host = DeviceBridge::findClass(DeviceBridge::kHostActivityClass);
        tr::DeviceRef activity = DeviceBridge::staticField(host, "currentActivity");
        tr::DeviceRef client = DeviceBridge::findClass(DeviceBridge::kAdvertisingIdClientClass);
        tr::DeviceRef info = DeviceBridge::callStatic(client, "getAdvertisingIdInfo", activity);
        advertisingID = DeviceBridge::callString(info, "getId");
    } catch (const tr::DeviceBridgeError& e) {
        tr::log(std::string("recordConsent: advertising identifier not read: ") + e.what());
    }
}

void recordConsent::sendrecord() {
    // Taps while a record is on its way must not pile up requests on the endpoint.
    if (posting_) {
        tr::log("recordConsent: a record is already being sent; this one is not sent");
        return;
    }
    startRoutine(postRecord(advertisingID, 3));
}

tr::Routine recordConsent::postRecord(std::string uaid, int type) {
    std::string typeText = std::to_string(type);
    std::string hash = Md5Sum(uaid + typeText + secretKey);
    std::string request = addScoreURL + "uaid=" + tr::urlEscape(uaid) + "&type=" + typeText;
    // The hash stays out of the log: with the identifier it is all a replay needs.
    tr::log(request);
    posting_ = true;
    std::shared_ptr<const tr::WebRequest> req =
        tr::webClient().get(request + "&hash=" + hash, timeoutSeconds_);
    // A named awaitable: this compiler destroys a temporary one twice when the
    // routine ends while suspended (its object destroyed mid-request).
    tr::WaitUntil untilDone = tr::waitUntil([req] { return req->done(); });
    co_await untilDone;
    posting_ = false;
    if (!req->error().empty())
        tr::log("There was an error posting the high score: " + req->error());
}

std::string recordConsent::Md5Sum(const std::string& strToEncrypt) const {
    return tr::md5Hex(strToEncrypt);
}
