#include "workspace/ClientError.h"

#include "workspace/Language.h"

QString ClientError::description() const {
    switch (kind) {
    case Kind::api:
    case Kind::transfer:
        return text;
    case Kind::notConnected:
        return tr2("Not connected to Corvale yet. In Corvale, open Personal settings → Connect desktop app.",
                   "Corvalega pole veel ühendatud. Ava Corvales Isiklikud seaded → Ühenda töölaua agendid.");
    case Kind::keyEnded:
        return tr2("Corvale disconnected this desktop app. Connect it again from Corvale's Personal settings.",
                   "Corvale katkestas selle töölauarakenduse ühenduse. Ühenda see uuesti Corvale isiklikest "
                   "seadetest.");
    case Kind::badResponse:
        return tr2("Unexpected response from Corvale", "Corvale vastas ootamatult");
    case Kind::invalidKey:
        return tr2("The desktop key contains a line break or another control character, so it was not sent. "
                   "Copy it again from Corvale's Personal settings.",
                   "Töölaua võtmes on reavahetus või muu juhtmärk, seetõttu seda ei saadetud. Kopeeri see uuesti "
                   "Corvale isiklikest seadetest.");
    }
    return text;
}
