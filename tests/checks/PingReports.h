#pragma once
// Reports as the ping utilities print them, each with the finding it must
// give: the classifier's table, and the probe's where ping runs.
#include "checks/PingReport.h"

#include <cstring>
#include <gtest/gtest.h>

namespace pingreports {

struct TReportCase {
    const char* Name;
    const char* Report; // UTF-8, as the platform layer hands it over
    TPingFinding Finding;
};

inline const TReportCase kReports[] = {
    {"IputilsSuccess",
     "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
     "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.085 ms\n"
     "64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=0.053 ms\n"
     "64 bytes from 127.0.0.1: icmp_seq=3 ttl=64 time=0.055 ms\n"
     "64 bytes from 127.0.0.1: icmp_seq=4 ttl=64 time=0.069 ms\n"
     "\n"
     "--- 127.0.0.1 ping statistics ---\n"
     "4 packets transmitted, 4 received, 0% packet loss, time 3060ms\n"
     "rtt min/avg/max/mdev = 0.053/0.065/0.085/0.012 ms\n",
     TPingFinding::ReportPresent},
    {"IputilsSuccessByName",
     "PING ya.example (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from ya.example (198.51.100.7): icmp_seq=1 ttl=57 time=11.2 ms\n"
     "64 bytes from ya.example (198.51.100.7): icmp_seq=2 ttl=57 time=10.9 ms\n"
     "64 bytes from ya.example (198.51.100.7): icmp_seq=3 ttl=57 time=11.0 ms\n"
     "64 bytes from ya.example (198.51.100.7): icmp_seq=4 ttl=57 time=11.4 ms\n"
     "\n"
     "--- ya.example ping statistics ---\n"
     "4 packets transmitted, 4 received, 0% packet loss, time 3004ms\n"
     "rtt min/avg/max/mdev = 10.912/11.125/11.402/0.187 ms\n",
     TPingFinding::ReportPresent},
    {"IputilsSuccessIPv6",
     "PING ::1(::1) 56 data bytes\n"
     "64 bytes from ::1: icmp_seq=1 ttl=64 time=0.080 ms\n"
     "64 bytes from ::1: icmp_seq=2 ttl=64 time=0.063 ms\n"
     "64 bytes from ::1: icmp_seq=3 ttl=64 time=0.071 ms\n"
     "64 bytes from ::1: icmp_seq=4 ttl=64 time=0.066 ms\n"
     "\n"
     "--- ::1 ping statistics ---\n"
     "4 packets transmitted, 4 received, 0% packet loss, time 3051ms\n"
     "rtt min/avg/max/mdev = 0.063/0.070/0.080/0.006 ms\n",
     TPingFinding::ReportPresent},
    {"IputilsDuplicatesAreNoLoss",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.3 ms (DUP!)\n"
     "64 bytes from 198.51.100.7: icmp_seq=2 ttl=57 time=10.9 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=3 ttl=57 time=11.0 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=4 ttl=57 time=11.4 ms\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "4 packets transmitted, 4 received, +1 duplicates, 0% packet loss, time 3004ms\n"
     "rtt min/avg/max/mdev = 10.912/11.160/11.402/0.170 ms\n",
     TPingFinding::ReportPresent},
    // Replies slower than the one-second interval still arrive in time.
    {"IputilsSlowReplies",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=3501 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=2 ttl=57 time=3500 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=3 ttl=57 time=3502 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=4 ttl=57 time=3500 ms\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "4 packets transmitted, 4 received, 0% packet loss, time 3004ms\n"
     "rtt min/avg/max/mdev = 3500.112/3500.901/3502.034/0.812 ms, pipe 4\n",
     TPingFinding::ReportPresent},
    // A duplicate does not make up for a request without a reply.
    {"IputilsDuplicateBesideALoss",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.3 ms (DUP!)\n"
     "64 bytes from 198.51.100.7: icmp_seq=2 ttl=57 time=10.9 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=4 ttl=57 time=11.4 ms\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "4 packets transmitted, 3 received, +1 duplicates, 25% packet loss, time 3004ms\n",
     TPingFinding::FailedRequest},
    {"IputilsPartialLoss",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms\n"
     "no answer yet for icmp_seq=2\n"
     "64 bytes from 198.51.100.7: icmp_seq=3 ttl=57 time=11.0 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=4 ttl=57 time=11.4 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=5 ttl=57 time=10.8 ms\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "5 packets transmitted, 4 received, 20% packet loss, time 4006ms\n"
     "rtt min/avg/max/mdev = 10.812/11.100/11.402/0.224 ms\n",
     TPingFinding::FailedRequest},
    // Without -O only the statistics tell of the lost request.
    {"IputilsPartialLossStatisticsOnly",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "64 bytes from 198.51.100.7: icmp_seq=1 ttl=57 time=11.2 ms\n"
     "64 bytes from 198.51.100.7: icmp_seq=3 ttl=57 time=11.0 ms\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "3 packets transmitted, 2 received, 33.3333% packet loss, time 2003ms\n"
     "rtt min/avg/max/mdev = 11.004/11.102/11.200/0.098 ms\n",
     TPingFinding::FailedRequest},
    {"IputilsFullLoss",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "no answer yet for icmp_seq=1\n"
     "no answer yet for icmp_seq=2\n"
     "no answer yet for icmp_seq=3\n"
     "no answer yet for icmp_seq=4\n"
     "no answer yet for icmp_seq=5\n"
     "no answer yet for icmp_seq=6\n"
     "no answer yet for icmp_seq=7\n"
     "no answer yet for icmp_seq=8\n"
     "no answer yet for icmp_seq=9\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "10 packets transmitted, 0 received, 100% packet loss, time 9213ms\n"
     "\n",
     TPingFinding::FailedRequest},
    // "100% packet loss" ends in "0% packet loss".
    {"IputilsFullLossStatisticsOnly",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "4 packets transmitted, 0 received, 100% packet loss, time 3062ms\n"
     "\n",
     TPingFinding::FailedRequest},
    {"IputilsHostUnreachable",
     "PING 192.168.1.77 (192.168.1.77) 56(84) bytes of data.\n"
     "From 192.168.1.10 icmp_seq=1 Destination Host Unreachable\n"
     "From 192.168.1.10 icmp_seq=2 Destination Host Unreachable\n"
     "From 192.168.1.10 icmp_seq=3 Destination Host Unreachable\n"
     "\n"
     "--- 192.168.1.77 ping statistics ---\n"
     "4 packets transmitted, 0 received, +3 errors, 100% packet loss, time 3055ms\n"
     "pipe 3\n",
     TPingFinding::FailedRequest},
    {"IputilsNetUnreachable",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "From 10.0.0.1 icmp_seq=1 Destination Net Unreachable\n"
     "From 10.0.0.1 icmp_seq=2 Destination Net Unreachable\n"
     "From 10.0.0.1 icmp_seq=3 Destination Net Unreachable\n"
     "From 10.0.0.1 icmp_seq=4 Destination Net Unreachable\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "4 packets transmitted, 0 received, +4 errors, 100% packet loss, time 3005ms\n"
     "\n",
     TPingFinding::FailedRequest},
    {"IputilsIPv6AddressUnreachable",
     "PING 2001:db8::7(2001:db8::7) 56 data bytes\n"
     "From 2001:db8::1 icmp_seq=1 Destination unreachable: Address unreachable\n"
     "From 2001:db8::1 icmp_seq=2 Destination unreachable: Address unreachable\n"
     "\n"
     "--- 2001:db8::7 ping statistics ---\n"
     "4 packets transmitted, 0 received, +2 errors, 100% packet loss, time 3046ms\n"
     "\n",
     TPingFinding::FailedRequest},
    {"IputilsUnknownHost", "ping: nosuchhost.example: Name or service not known\n",
     TPingFinding::NotConnected},
    {"IputilsNoResolver", "ping: ya.example: Temporary failure in name resolution\n",
     TPingFinding::NotConnected},
    {"IputilsNetworkUnreachable", "ping: connect: Network is unreachable\n",
     TPingFinding::NotConnected},
    // The utility could not send: no raw-socket right, no ICMP datagram
    // sockets, no IPv6, a local firewall.
    {"IputilsNoRawSocket",
     "ping: socktype: SOCK_RAW\n"
     "ping: socket: Operation not permitted\n"
     "ping: => missing cap_net_raw+p capability or setuid?\n",
     TPingFinding::MechanismFailure},
    {"IputilsNoIPv6", "ping: socket: Address family not supported by protocol\n",
     TPingFinding::MechanismFailure},
    {"IputilsSendForbidden",
     "PING 198.51.100.7 (198.51.100.7) 56(84) bytes of data.\n"
     "ping: sendmsg: Operation not permitted\n"
     "ping: sendmsg: Operation not permitted\n"
     "\n"
     "--- 198.51.100.7 ping statistics ---\n"
     "2 packets transmitted, 0 received, 100% packet loss, time 1002ms\n",
     TPingFinding::MechanismFailure},
    // A name that happens to read like an error is still only a name.
    {"IputilsUnknownHostNamedLikeAnError", "ping: Operation: Name or service not known\n",
     TPingFinding::NotConnected},
    {"EmptyReport", "", TPingFinding::NotConnected},
    {"ForeignText", "<html><body>PING is not a program here</body></html>\n",
     TPingFinding::NotConnected},
    {"WindowsRussianSuccess",
     "\r\n"
     "Обмен пакетами с 198.51.100.7 по с 32 байтами данных:\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=24мс TTL=117\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=25мс TTL=117\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=24мс TTL=117\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=24мс TTL=117\r\n"
     "\r\n"
     "Статистика Ping для 198.51.100.7:\r\n"
     "    Пакетов: отправлено = 4, получено = 4, потеряно = 0\r\n"
     "    (0% потерь)\r\n"
     "Приблизительное время приема-передачи в мс:\r\n"
     "    Минимальное = 24мсек, Максимальное = 25 мсек, Среднее = 24 мсек\r\n",
     TPingFinding::ReportPresent},
    {"WindowsRussianHeaderOnly", "\r\nОбмен пакетами с 198.51.100.7 по с 32 байтами данных:\r\n",
     TPingFinding::ReportPresent},
    {"WindowsRussianOneTimeout",
     "\r\n"
     "Обмен пакетами с 198.51.100.7 по с 32 байтами данных:\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=24мс TTL=117\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=25мс TTL=117\r\n"
     "Превышен интервал ожидания для запроса.\r\n"
     "Ответ от 198.51.100.7: число байт=32 время=24мс TTL=117\r\n"
     "\r\n"
     "Статистика Ping для 198.51.100.7:\r\n"
     "    Пакетов: отправлено = 4, получено = 3, потеряно = 1\r\n"
     "    (25% потерь)\r\n"
     "Приблизительное время приема-передачи в мс:\r\n"
     "    Минимальное = 24мсек, Максимальное = 25 мсек, Среднее = 24 мсек\r\n",
     TPingFinding::FailedRequest},
    // The gateway's refusals count as received in Windows' statistics.
    {"WindowsRussianGatewaySaysUnreachable",
     "\r\n"
     "Обмен пакетами с 198.51.100.7 по с 32 байтами данных:\r\n"
     "Ответ от 192.168.0.1: Заданный узел недоступен.\r\n"
     "Ответ от 192.168.0.1: Заданный узел недоступен.\r\n"
     "Ответ от 192.168.0.1: Заданный узел недоступен.\r\n"
     "Ответ от 192.168.0.1: Заданный узел недоступен.\r\n"
     "\r\n"
     "Статистика Ping для 198.51.100.7:\r\n"
     "    Пакетов: отправлено = 4, получено = 4, потеряно = 0\r\n"
     "    (0% потерь)\r\n",
     TPingFinding::FailedRequest},
    {"WindowsRussianUnknownHost",
     "При проверке связи не удалось обнаружить узел nosuchhost.example.\r\n"
     "Проверьте имя узла и повторите попытку.\r\n",
     TPingFinding::NotConnected},
    {"WindowsRussianAllTimeouts",
     "\r\n"
     "Обмен пакетами с 198.51.100.7 по с 32 байтами данных:\r\n"
     "Превышен интервал ожидания для запроса.\r\n"
     "Превышен интервал ожидания для запроса.\r\n"
     "Превышен интервал ожидания для запроса.\r\n"
     "Превышен интервал ожидания для запроса.\r\n"
     "\r\n"
     "Статистика Ping для 198.51.100.7:\r\n"
     "    Пакетов: отправлено = 4, получено = 0, потеряно = 4\r\n"
     "    (100% потерь)\r\n",
     TPingFinding::FailedRequest},
    // The English reports of Windows (and of Wine) read as the Russian ones.
    {"WindowsEnglishSuccess",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=25ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n"
     "Approximate round trip times in milli-seconds:\r\n"
     "    Minimum = 24ms, Maximum = 25ms, Average = 24ms\r\n",
     TPingFinding::ReportPresent},
    {"WindowsEnglishSuccessByName",
     "\r\n"
     "Pinging ya.example [198.51.100.7] with 32 bytes of data:\r\n"
     "Reply from 198.51.100.7: bytes=32 time=11ms TTL=57\r\n"
     "Reply from 198.51.100.7: bytes=32 time=11ms TTL=57\r\n"
     "Reply from 198.51.100.7: bytes=32 time=12ms TTL=57\r\n"
     "Reply from 198.51.100.7: bytes=32 time=11ms TTL=57\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n",
     TPingFinding::ReportPresent},
    {"WineLoopback",
     "Pinging 127.0.0.1 [127.0.0.1] with 32 bytes of data:\r\n"
     "Reply from 127.0.0.1: bytes=32 time=4ms TTL=64\r\n"
     "Reply from 127.0.0.1: bytes=32 time<1ms TTL=64\r\n"
     "Reply from 127.0.0.1: bytes=32 time<1ms TTL=64\r\n"
     "Reply from 127.0.0.1: bytes=32 time<1ms TTL=64\r\n"
     "\r\n"
     "Ping statistics for 127.0.0.1\r\n"
     "\tPackets: Sent = 4, Received = 4, Lost = 0 (0% loss)\r\n"
     "Approximate round trip times in milli-seconds:\r\n"
     "\tMinimum = 0ms, Maximum = 4ms, Average = 1ms\r\n",
     TPingFinding::ReportPresent},
    {"WindowsEnglishOneTimeout",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Request timed out.\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 3, Lost = 1 (25% loss),\r\n"
     "Approximate round trip times in milli-seconds:\r\n"
     "    Minimum = 24ms, Maximum = 24ms, Average = 24ms\r\n",
     TPingFinding::FailedRequest},
    {"WindowsEnglishAllTimeouts",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "Request timed out.\r\n"
     "Request timed out.\r\n"
     "Request timed out.\r\n"
     "Request timed out.\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),\r\n",
     TPingFinding::FailedRequest},
    // The gateway's refusals count as received in Windows' statistics.
    {"WindowsEnglishGatewaySaysUnreachable",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "Reply from 192.168.0.1: Destination host unreachable.\r\n"
     "Reply from 192.168.0.1: Destination host unreachable.\r\n"
     "Reply from 192.168.0.1: Destination host unreachable.\r\n"
     "Reply from 192.168.0.1: Destination host unreachable.\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n",
     TPingFinding::FailedRequest},
    {"WindowsEnglishGatewaySaysNetUnreachable",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "Reply from 10.0.0.1: Destination net unreachable.\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "Reply from 198.51.100.7: bytes=32 time=24ms TTL=117\r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),\r\n",
     TPingFinding::FailedRequest},
    // No cable: every send fails at once; only the statistics tell.
    {"WindowsEnglishGeneralFailure",
     "\r\n"
     "Pinging 198.51.100.7 with 32 bytes of data:\r\n"
     "PING: transmit failed. General failure. \r\n"
     "PING: transmit failed. General failure. \r\n"
     "PING: transmit failed. General failure. \r\n"
     "PING: transmit failed. General failure. \r\n"
     "\r\n"
     "Ping statistics for 198.51.100.7:\r\n"
     "    Packets: Sent = 4, Received = 0, Lost = 4 (100% loss),\r\n",
     TPingFinding::FailedRequest},
    {"WindowsEnglishUnknownHost",
     "Ping request could not find host nosuchhost.example. Please check the name and try "
     "again.\r\n",
     TPingFinding::NotConnected},
    // Windows in another language: every request answered reads as a
    // connection, a lost one or a gateway's refusal does not.
    {"WindowsGermanSuccess",
     "\r\n"
     "Ping wird ausgef\xC3\xBChrt f\xC3\xBCr 198.51.100.7 mit 32 Bytes Daten:\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=25ms TTL=117\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "\r\n"
     "Ping-Statistik f\xC3\xBCr 198.51.100.7:\r\n"
     "    Pakete: Gesendet = 4, Empfangen = 4, Verloren = 0\r\n"
     "    (0% Verlust),\r\n",
     TPingFinding::ReportPresent},
    {"WindowsGermanOneTimeout",
     "\r\n"
     "Ping wird ausgef\xC3\xBChrt f\xC3\xBCr 198.51.100.7 mit 32 Bytes Daten:\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "Zeit\xC3\xBC"
     "berschreitung der Anforderung.\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "Antwort von 198.51.100.7: Bytes=32 Zeit=24ms TTL=117\r\n"
     "\r\n"
     "Ping-Statistik f\xC3\xBCr 198.51.100.7:\r\n"
     "    Pakete: Gesendet = 4, Empfangen = 3, Verloren = 1\r\n"
     "    (25% Verlust),\r\n",
     TPingFinding::NotConnected},
    {"WindowsGermanGatewaySaysUnreachable",
     "\r\n"
     "Ping wird ausgef\xC3\xBChrt f\xC3\xBCr 198.51.100.7 mit 32 Bytes Daten:\r\n"
     "Antwort von 192.168.0.1: Zielhost nicht erreichbar.\r\n"
     "Antwort von 192.168.0.1: Zielhost nicht erreichbar.\r\n"
     "Antwort von 192.168.0.1: Zielhost nicht erreichbar.\r\n"
     "Antwort von 192.168.0.1: Zielhost nicht erreichbar.\r\n"
     "\r\n"
     "Ping-Statistik f\xC3\xBCr 198.51.100.7:\r\n"
     "    Pakete: Gesendet = 4, Empfangen = 4, Verloren = 0\r\n"
     "    (0% Verlust),\r\n",
     TPingFinding::NotConnected},
};

// The report of the case named aName; empty (and the test fails) when the
// table has none.
inline const char* Named(const char* aName) {
    for (const TReportCase& c : kReports)
        if (std::strcmp(c.Name, aName) == 0)
            return c.Report;
    ADD_FAILURE() << "no report " << aName;
    return "";
}

} // namespace pingreports
