// What an operator may change when importing the mixin:
//   (import 'mixin.libsonnet') + { _config+:: { whosonSelector: 'job="ftp"' } }
{
  _config+:: {
    // The exporter's scrapes.
    whosonSelector: 'job="whoson"',
    // node_exporter's scrapes that serve whoson.prom (the textfile route).
    textfileSelector: 'job="node"',
    // The file the timer or the cron line writes, as node_exporter names it.
    textfileFile: '(.*/)?whoson\\\\.prom',

    // How long a target or a table may be down before it alerts.
    targetDownFor: '5m',
    tableDownFor: '5m',
    // How old whoson.prom may grow, in seconds, and for how long.
    textfileStaleSeconds: 300,
    textfileStaleFor: '1m',
    // How long a site's hosts may send nothing, and how far back a site
    // is remembered.
    siteSilentFor: '5m',
    siteSilentWindow: '1d',

    // The labels that name a host in the recording rules: a central store
    // keeps each site's instance apart by its site label.
    hostLabels: 'site, instance',
    // The window of the counters' rates.
    rateWindow: '5m',

    // Where the runbook is published; each alert links to its section.
    runbookURL: 'https://whoson.org/monitoring/runbook.md',

    dashboardUID: 'whoson',
    dashboardTitle: 'whoson: who is online',
  },
}
