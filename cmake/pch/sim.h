// Precompiled for the stand-in server (Qt Core, Network and Gui only; no QCoro, no widgets).
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpSocket>

#include <QImage>
#include <QPainter>
