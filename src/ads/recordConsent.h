#pragma once
// Reads the device's advertising identifier when its scene starts and, when
// the player consents (a control calls sendrecord), posts one record of it to
// the record endpoint:
//   addScoreURL + "uaid=" + escaped id + "&type=3&hash=" + md5(id + "3" + key)
// The request is logged without its hash (and never with the key); only an
// error of the request is looked at. One record is on its way at a time: a
// sendrecord while one is is logged and dropped.
//
// The shared key comes from the setting "recordKey" and is kept out of dumps
// and logs. addScoreURL is the scene's value, or else the setting
// "recordEndpoint"; "recordTimeoutSeconds" bounds each request (default 10).
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Registry.h"
#include "engine/core/Routine.h"

class recordConsent : public tr::Component {
    TR_COMPONENT(recordConsent)

    std::string secretKey;

  public:
    std::string addScoreURL;

  private:
    std::string advertisingID = "unset";

  public:
    void onCreate() override;
    void onSceneStart() override;

    // Reads the identifier through the device bridge; on any error it logs the
    // error and leaves advertisingID as it was ("unset" until a read succeeds).
    void readAdvertisingID();
    void sendrecord();
    tr::Routine postRecord(std::string uaid, int type);
    std::string Md5Sum(const std::string& strToEncrypt) const;

    const std::string& advertisingId() const { return advertisingID; }

  private:
    double timeoutSeconds_ = 10;
    bool posting_ = false; // a request is out
};
